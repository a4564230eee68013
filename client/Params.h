#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include "client/ParamScanner.h"

namespace talvane {

enum class DataType { Unknown, Integer, Smallint, Float, String, Date, Time, DateTime };

// Whether a bound value is no value at all: null, or a date or time that is not valid.
bool isNullParamValue(const QVariant &value);

// One query parameter. A null value means the parameter has no value.
struct Param {
    QString name;
    DataType dataType = DataType::Unknown;
    QVariant value;

    // Setting the data type clears the value.
    void setDataType(DataType type)
    {
        dataType = type;
        value = QVariant();
    }
    void setAsInteger(int v)
    {
        dataType = DataType::Integer;
        value = v;
    }
    void setAsSmallInt(int v)
    {
        dataType = DataType::Smallint;
        value = v;
    }
    void setAsFloat(double v)
    {
        dataType = DataType::Float;
        value = v;
    }
    void setAsString(const QString &v)
    {
        dataType = DataType::String;
        value = v;
    }
    void setAsDate(QDate v)
    {
        dataType = DataType::Date;
        value = v;
    }
    void setAsTime(QTime v)
    {
        dataType = DataType::Time;
        value = v;
    }
    void setAsDateTime(QDateTime v)
    {
        dataType = DataType::DateTime;
        value = v;
    }
    bool hasValue() const { return !isNullParamValue(value); }
};

// The query's parameter list: one entry per occurrence, in text order.
class ParamList {
public:
    // New entries from a new text; the first entry of a name takes over type and value of the old
    // list's last entry of that name (names compared without regard to case).
    void rebuild(const QList<ParamOccurrence> &occurrences);

    qsizetype count() const { return m_items.size(); }
    Param &at(qsizetype i) { return m_items[i]; }
    const Param &at(qsizetype i) const { return m_items[i]; }
    QStringList names() const;

    Param *find(const QString &name);   // first of the name, case ignored; null if none
    Param &byName(const QString &name); // throws Error("Parameter '<name>' not found")
    // Throws Error("Parameter '<name>' has no value") for the first entry without a value.
    void requireValues() const;

private:
    QList<Param> m_items;
};

} // namespace talvane
