#include "execution/DelphiSource.h"
#include "execution/ParamGrid.h"

namespace talvane {

namespace {

QString quoted(const QString &text)
{
    QString q = text;
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}

struct TypeBlock {
    const char *type;
    const char *comment;
    const char *dataType;
    const char *valueStart;
    bool quoteValue;
    const char *valueEnd;
};

// In the order the Type text is compared.
const TypeBlock blocks[] = {
    {"Integer", "  // set Param sqInteger ", ").dataType:=ftInteger;", ").asInteger:=", false, ";"},
    {"SmallInteger", "  // set Param sqSmallInteger ", ").dataType:=ftSmallInt;", ").AsSmallInt:=", false, ";"},
    {"String", "  // set Param sqString ", ").dataType:=ftString;", ").asString:=", true, ";"},
    {"Double", "  // set Param sqDouble ", ").dataType:=ftFloat;", ").asFloat:=", false, ";"},
    {"DateTime", "  // set Param sqDateTime ", ").dataType:=ftDateTime;", ").asDateTime:=StrToDateTime(", false, ");"},
    {"Date", "  // set Param sqDate ", ").dataType:=ftDate;", ").asDateTime:=StrToDate(", false, ");"},
    {"Time", "  // set Param sqTime ", ").dataType:=ftTime;", ").asDateTime:=StrToTime(", false, ");"},
};

} // namespace

QStringList delphiSourceLines(const QString &alias, const QStringList &sqlLines, const ParamGrid &grid)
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

    for (int r = 1; r < grid.rows(); ++r) {
        out.append(QStringLiteral("  "));
        const QString type = grid.cell(1, r);
        const QString statement = QStringLiteral("      ffQuery.ParamByName(") + quoted(grid.cell(0, r));
        for (const TypeBlock &b : blocks) {
            if (type != QLatin1String(b.type))
                continue;
            const QString value = grid.cell(2, r);
            out.append(QLatin1String(b.comment));
            out.append(statement + QLatin1String(b.dataType));
            out.append(statement + QLatin1String(b.valueStart) + (b.quoteValue ? quoted(value) : value)
                       + QLatin1String(b.valueEnd));
        }
    }

    out << QStringLiteral("  ") << QStringLiteral("  ffQuery.open;  ") << QStringLiteral("  ")
        << QStringLiteral("  ") << QStringLiteral(" ShowMessage(") + quoted(QStringLiteral("ffQuery Open")) + QStringLiteral(");")
        << QStringLiteral("  ") << QStringLiteral("  ffQuery.free;  ") << QStringLiteral("  ")
        << QStringLiteral("   end; ") << QStringLiteral(" end; ");
    return out;
}

} // namespace talvane
