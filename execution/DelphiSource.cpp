/*
 * Builds the text of a Pascal procedure that creates a query object, adds the SQL line by line,
 * sets the parameters and opens the query. Nothing is run here. The grid form drops the header row
 * and hands over to the form taking plain rows, which gets the type-dependent pieces from the
 * entry findParamType returns.
 */
#include "execution/DelphiSource.h"
#include "execution/ParamGrid.h"
#include "execution/ParamTypes.h"

namespace talvane {

namespace {

// A Pascal literal writes an apostrophe twice: O'Brien becomes 'O''Brien'.
QString quoted(const QString &text)
{
    QString q = text;
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}

} // namespace

QStringList delphiSourceLines(const QString &alias, const QStringList &sqlLines, const ParamGrid &grid)
{
    const QList<QStringList> cells = grid.allCells();
    return delphiSourceLines(alias, sqlLines, cells.mid(1));
}

QStringList delphiSourceLines(const QString &alias, const QStringList &sqlLines, const QList<QStringList> &rows)
{
    QStringList out{
        QStringLiteral("procedure TForm1.Talvane;  "),
        QStringLiteral("var  "),
        QStringLiteral(" ffQuery:TffQuery; "),
        QStringLiteral(" begin "),
        QStringLiteral("    try   "),
        QStringLiteral("      ffQuery := TffQuery.create(Self); "),
        QStringLiteral("      ffQuery.database:=") + alias + u';',
    };
    for (const QString &line : sqlLines)
        out.append(QStringLiteral("      ffQuery.add(") + quoted(line) + QStringLiteral(");"));

    for (const QStringList &row : rows) {
        out.append(QStringLiteral("  "));
        // A row whose type is not found adds just the blank line above; value() gives an empty
        // string for a column the row lacks.
        const ParamType *type = findParamType(row.value(1));
        if (!type)
            continue;
        const QString statement = QStringLiteral("      ffQuery.ParamByName(") + quoted(row.value(0));
        const QString value = row.value(2);
        out.append(QLatin1String(type->sourceComment));
        out.append(statement + QLatin1String(type->sourceDataType));
        out.append(statement + QLatin1String(type->sourceValueStart) + (type->sourceQuotesValue ? quoted(value) : value)
                   + QLatin1String(type->sourceValueEnd));
    }

    // The + binds tighter than <<, so the ShowMessage pieces join into one line of the output.
    out << QStringLiteral("  ") << QStringLiteral("  ffQuery.open;  ") << QStringLiteral("  ") << QStringLiteral("  ")
        << QStringLiteral(" ShowMessage(") + quoted(QStringLiteral("ffQuery Open")) + QStringLiteral(");")
        << QStringLiteral("  ") << QStringLiteral("  ffQuery.free;  ") << QStringLiteral("  ")
        << QStringLiteral("   end; ") << QStringLiteral(" end; ");
    return out;
}

} // namespace talvane
