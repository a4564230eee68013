/*
 * Holds one table that ties a parameter type's name to what is done with it: the data type, a
 * lambda that hands the cell's text to the matching setter, and the pieces of generated source.
 * findParamType searches that same table, so a type added there is found by name with no further
 * change. The floating-point, date and time entries convert under the locale; the integer and
 * string ones ignore it.
 */
#include "execution/ParamTypes.h"
#include "execution/TextConversions.h"

namespace talvane {

const QList<ParamType> &paramTypes()
{
    // Built once, on the first call; later calls return the same list, so references and pointers
    // into it stay valid.
    static const QList<ParamType> types{
        {QStringLiteral("Integer"), DataType::Integer,
         [](Param &p, const QString &v, const QLocale &) { p.setAsInteger(textToInt32(v)); },
         "  // set Param sqInteger ", ").dataType:=ftInteger;", ").asInteger:=", false, ";"},
        {QStringLiteral("SmallInteger"), DataType::Smallint,
         [](Param &p, const QString &v, const QLocale &) { p.setAsSmallInt(textToInt32(v)); },
         "  // set Param sqSmallInteger ", ").dataType:=ftSmallInt;", ").AsSmallInt:=", false, ";"},
        {QStringLiteral("Double"), DataType::Float,
         [](Param &p, const QString &v, const QLocale &locale) { p.setAsFloat(textToDouble(v, locale)); },
         "  // set Param sqDouble ", ").dataType:=ftFloat;", ").asFloat:=", false, ";"},
        {QStringLiteral("String"), DataType::String,
         [](Param &p, const QString &v, const QLocale &) { p.setAsString(v); }, "  // set Param sqString ",
         ").dataType:=ftString;", ").asString:=", true, ";"},
        {QStringLiteral("Date"), DataType::Date,
         [](Param &p, const QString &v, const QLocale &locale) { p.setAsDate(textToDate(v, locale)); },
         "  // set Param sqDate ", ").dataType:=ftDate;", ").asDateTime:=StrToDate(", false, ");"},
        {QStringLiteral("Time"), DataType::Time,
         [](Param &p, const QString &v, const QLocale &locale) { p.setAsTime(textToTime(v, locale)); },
         "  // set Param sqTime ", ").dataType:=ftTime;", ").asDateTime:=StrToTime(", false, ");"},
        {QStringLiteral("DateTime"), DataType::DateTime,
         [](Param &p, const QString &v, const QLocale &locale) { p.setAsDateTime(textToDateTime(v, locale)); },
         "  // set Param sqDateTime ", ").dataType:=ftDateTime;", ").asDateTime:=StrToDateTime(", false, ");"},
    };
    return types;
}

const ParamType *findParamType(const QString &name)
{
    // The result points into the shared list, so the caller must not free it. "integer" finds
    // nothing, as the entry is "Integer".
    for (const ParamType &type : paramTypes())
        if (type.name == name)
            return &type;
    return nullptr;
}

} // namespace talvane
