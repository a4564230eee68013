#pragma once
#include <QList>
#include <QLocale>
#include <QString>
#include "client/Params.h"

namespace talvane {

// One of the seven types of the parameter table's Type column: the name the grid offers, how the
// binding gives a parameter the Value cell, and the lines the source generator writes for it.
struct ParamType {
    QString name;
    DataType dataType;
    // Gives the parameter the cell's text as its value; throws Error when the text does not
    // convert under the locale.
    void (*assign)(Param &param, const QString &value, const QLocale &locale);
    // Generated source: the comment line, the dataType assignment after ParamByName('name', and
    // the text around the value in the value assignment.
    const char *sourceComment;
    const char *sourceDataType;
    const char *sourceValueStart;
    bool sourceQuotesValue;
    const char *sourceValueEnd;
};

// The seven types in the order of the drop-down list.
const QList<ParamType> &paramTypes();

// The type named exactly `name` (names compare with letter case); null for any other text.
const ParamType *findParamType(const QString &name);

} // namespace talvane
