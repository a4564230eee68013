#include "execution/Binding.h"
#include "execution/ParamGrid.h"
#include "execution/ParamTypes.h"
#include "execution/Query.h"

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

QStringList memoLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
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
    bindParamRows(query.params(), grid, locale);
}

void bindParamRows(ParamList &params, const ParamGrid &grid, const QLocale &locale)
{
    for (int r = 1; r < grid.rows(); ++r) {
        try {
            Param &p = params.byName(grid.cell(0, r));
            // Setting the type first clears the value, so a value that fails to convert leaves
            // the type and no value.
            if (const ParamType *type = findParamType(grid.cell(1, r))) {
                p.setDataType(type->dataType);
                type->assign(p, grid.cell(2, r), locale);
            }
        } catch (const std::exception &) {
            // A row that does not bind is skipped without a message.
        }
    }
}

} // namespace talvane
