#pragma once
#include <QLocale>
#include <QString>
#include <QStringView>
#include <optional>

namespace talvane {

// What one statement of a script did, for its line in the statement log.
struct ScriptStep {
    QString statement;       // as it ran
    QString commandTag;      // PostgreSQL's ("INSERT 0 3"); empty on SQLite
    bool hasColumns = false; // it gave a result set
    qint64 rowsFetched = 0;
    bool allFetched = false;
    std::optional<qint64> affectedRows; // the engine's count for a statement without columns
};

// The command a statement is: PostgreSQL's command tag without its counts ("INSERT 0 3":
// "INSERT"); without a tag, the statement's leading words as the server would name them
// ("create temp table": "CREATE TABLE", "with ... insert": "INSERT").
QString commandName(QStringView statement, const QString &commandTag = {});

// "INSERT: 3 rows", "SELECT: 1 row", "SELECT: 1,000 rows fetched", "CREATE TABLE: done".
QString scriptLogLine(const ScriptStep &step, const QLocale &locale = QLocale());

// A script's failure as its error box says it: the server's message, then the statement that
// failed, trimmed and cut after limit characters with an ellipsis.
QString scriptFailureText(const QString &message, QStringView statement, qsizetype limit = 300);

} // namespace talvane
