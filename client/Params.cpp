/*
 * Keeps a query's parameter entries in step with its text and answers lookups by name. rebuild
 * replaces the whole list after a scan, carrying over types and values by name, and requireValues
 * then checks that each entry has been given a value.
 */
#include "client/Params.h"
#include <QHash>
#include <QSet>
#include "common/Error.h"

namespace talvane {

bool isNullParamValue(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return true;
    switch (value.typeId()) {
    case QMetaType::QDate:
        return !value.toDate().isValid();
    case QMetaType::QTime:
        return !value.toTime().isValid();
    case QMetaType::QDateTime:
        return !value.toDateTime().isValid();
    default:
        return false;
    }
}

void ParamList::rebuild(const QList<ParamOccurrence> &occurrences)
{
    // The last old entry of each name, keyed without regard to case.
    QHash<QString, qsizetype> lastOld;
    // A later insert replaces an earlier one under the same key, which leaves the index of the
    // last entry.
    for (qsizetype i = 0; i < m_items.size(); ++i)
        lastOld.insert(m_items.at(i).name.toCaseFolded(), i);

    QList<Param> fresh;
    fresh.reserve(occurrences.size());
    QSet<QString> carried;
    for (const ParamOccurrence &o : occurrences) {
        Param p;
        p.name = o.name;
        const QString key = o.name.toCaseFolded();
        // Only the first occurrence inherits. With old entries a=1 and A=2, the text ":a :A" gives
        // a the value 2 and leaves A without one.
        if (!carried.contains(key)) {
            carried.insert(key);
            const auto old = lastOld.constFind(key);
            if (old != lastOld.constEnd()) {
                p.dataType = m_items.at(*old).dataType;
                p.value = m_items.at(*old).value;
            }
        }
        fresh.append(std::move(p));
    }
    m_items = std::move(fresh);
}

QStringList ParamList::names() const
{
    QStringList out;
    out.reserve(m_items.size());
    for (const Param &p : m_items)
        out.append(p.name);
    return out;
}

// The pointer reaches into the list, so it must not be kept across a rebuild.
Param *ParamList::find(const QString &name)
{
    const QString key = name.toCaseFolded();
    for (Param &p : m_items) {
        if (p.name.toCaseFolded() == key)
            return &p;
    }
    return nullptr;
}

Param &ParamList::byName(const QString &name)
{
    if (Param *p = find(name))
        return *p;
    throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
}

void ParamList::requireValues() const
{
    // Entries are checked one by one, so a repeated name needs a value at each occurrence.
    for (const Param &p : m_items) {
        if (!p.hasValue())
            throw Error(QStringLiteral("Parameter '%1' has no value").arg(p.name));
    }
}

} // namespace talvane
