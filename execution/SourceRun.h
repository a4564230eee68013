#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include "client/Engine.h"
#include "client/Params.h"

namespace talvane {

// What a successful run was: the generated source rebuilds it from these facts alone.
struct SourceRun {
    QString alias;                // as the alias box showed it
    QStringList sqlLines;         // the text that ran, a memo's lines
    QList<QStringList> paramRows; // the parameter table's data rows: name, type, value
    QList<Param> params;          // one per occurrence in the text, with the values the run bound
    Engine engine = Engine::Sqlite;
    QString database; // the SQLite file's path, or the PostgreSQL database's name
    QString host;     // PostgreSQL: as the settings give them; empty: the library's
    int port = 0;     // 0: the library's
    QString user;
    QString sslMode;
    QString channelBinding;
};

// The languages the source page offers, the described Delphi procedure first.
enum class SourceLanguage { Delphi, Python, CppQt, Java };
// "Delphi", "Python", "C++ (Qt)", "Java (JDBC)", in the enum's order.
const QStringList &sourceLanguageNames();
QString sourceLanguageName(SourceLanguage language);
// The language of a name from that list; Delphi for any other text.
SourceLanguage sourceLanguageNamed(const QString &name);

// The page's text for the run in the language. Every program but Delphi's runs as it stands:
// it connects as the run did (the password never in it), binds every parameter with its typed
// value, prints the column names and the rows as tab-separated lines as the grid copies them,
// and exits with 1 and the driver's message on an error.
QString sourceText(SourceLanguage language, const SourceRun &run);

// Shared by the generators.
namespace source {
// The text of the run with the driver's placeholders.
QString statementText(const SourceRun &run, const std::function<QString(int number)> &placeholder,
                      const std::function<QString(QStringView text)> &between = {});
// The shortest digits that read back as the same double, always with a point or an exponent,
// so that every language reads a double ("2.0", "1e+20"); empty for NaN and the infinities.
QString doubleLiteral(double value);
// The occurrence's parameter as the comment beside its binding names it: ":name Type".
QString paramLabel(const Param &param);
} // namespace source

} // namespace talvane
