#include "execution/Binding.h"
#include "client/Query.h"
#include "execution/ParamGrid.h"
#include "execution/TextConversions.h"

namespace talvane {

void assignQueryText(Query &query, const QString &database, const QString &sql)
{
    try {
        query.close();
        query.setDatabaseName(database);
        query.setSql(sql);
    } catch (const std::exception &) {
        // Listing parameters shows no message; the list holds whatever the text gave.
    }
    query.close();
}

QStringList memoLines(const QString &plainText)
{
    QStringList lines = plainText.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString memoSqlText(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        text.append(line);
        text.append(u'\n');
    }
    return text;
}

void bindParamRows(Query &query, const ParamGrid &grid, const QLocale &locale)
{
    for (int r = 1; r < grid.rows(); ++r) {
        try {
            Param &p = query.paramByName(grid.cell(0, r));
            const QString type = grid.cell(1, r);
            const QString value = grid.cell(2, r);
            // Each comparison stands alone; setting the type first clears the value, so a value
            // that fails to convert leaves the type and no value.
            if (type == QLatin1String("Integer")) {
                p.setDataType(DataType::Integer);
                p.setAsInteger(textToInt32(value));
            }
            if (type == QLatin1String("SmallInteger")) {
                p.setDataType(DataType::Smallint);
                p.setAsSmallInt(textToInt32(value));
            }
            if (type == QLatin1String("Double")) {
                p.setDataType(DataType::Float);
                p.setAsFloat(textToDouble(value, locale));
            }
            if (type == QLatin1String("String")) {
                p.setDataType(DataType::String);
                p.setAsString(value);
            }
            if (type == QLatin1String("Date")) {
                p.setDataType(DataType::Date);
                p.setAsDate(textToDate(value, locale));
            }
            if (type == QLatin1String("Time")) {
                p.setDataType(DataType::Time);
                p.setAsTime(textToTime(value, locale));
            }
            if (type == QLatin1String("DateTime")) {
                p.setDataType(DataType::DateTime);
                p.setAsDateTime(textToDateTime(value, locale));
            }
        } catch (const std::exception &) {
            // A row that does not bind is skipped without a message.
        }
    }
}

} // namespace talvane
