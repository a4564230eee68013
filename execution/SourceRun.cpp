/*
 * Maps languages to their names and hands a run to the generator of the chosen language. The
 * helpers in the source namespace give the generators one way to place placeholders, write doubles
 * and label parameters.
 */
#include "execution/SourceRun.h"
#include <QLocale>
#include <cmath>
#include "client/ParamScanner.h"
#include "execution/Binding.h"
#include "execution/DelphiSource.h"
#include "execution/ParamTypes.h"
#include "execution/SourceCpp.h"
#include "execution/SourceJava.h"
#include "execution/SourcePython.h"

namespace talvane {

const QStringList &sourceLanguageNames()
{
    // The order must match SourceLanguage, because both lookups below convert between index and
    // enum value by a cast.
    static const QStringList names{QStringLiteral("Delphi"), QStringLiteral("Python"), QStringLiteral("C++ (Qt)"),
                                   QStringLiteral("Java (JDBC)")};
    return names;
}

QString sourceLanguageName(SourceLanguage language) { return sourceLanguageNames().at(int(language)); }

SourceLanguage sourceLanguageNamed(const QString &name)
{
    const qsizetype at = sourceLanguageNames().indexOf(name);
    return at < 0 ? SourceLanguage::Delphi : SourceLanguage(at);
}

QString sourceText(SourceLanguage language, const SourceRun &run)
{
    switch (language) {
    // Delphi leaves the switch for the return at the end, and is built from the raw lines and
    // table rows, not from the bound values.
    case SourceLanguage::Delphi:
        break;
    case SourceLanguage::Python:
        return pythonSource(run);
    case SourceLanguage::CppQt:
        return cppSource(run);
    case SourceLanguage::Java:
        return javaSource(run);
    }
    return delphiSourceLines(run.alias, run.sqlLines, run.paramRows).join(u'\n');
}

namespace source {

QString statementText(const SourceRun &run, const std::function<QString(int number)> &placeholder,
                      const std::function<QString(QStringView text)> &between)
{
    const QString sql = memoSqlText(run.sqlLines);
    // The scan and the replacement must work on the same text. Without a between callback the text
    // is copied unchanged.
    return toPositional(
        sql, scanParams(sql, run.engine), placeholder,
        between ? between : [](QStringView text) { return text.toString(); });
}

QString doubleLiteral(double value)
{
    if (!std::isfinite(value))
        return {};
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Whole numbers come out without a point, so 2 becomes 2.0, while 1e+20 already reads as a
    // double.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString paramLabel(const Param &param)
{
    QString type;
    for (const ParamType &t : paramTypes())
        if (t.dataType == param.dataType)
            type = t.name;
    // A data type that is not in paramTypes leaves the name alone, as in :id.
    return u':' + param.name + (type.isEmpty() ? QString() : u' ' + type);
}

} // namespace source

} // namespace talvane
