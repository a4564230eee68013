#pragma once
#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include "client/Engine.h"

namespace talvane {

// One named parameter as written in the SQL text.
struct ParamOccurrence {
    QString name;
    qsizetype begin = 0; // index of the colon
    qsizetype end = 0;   // one past the name (past the closing quote of :"name")
    bool operator==(const ParamOccurrence &) const = default;
};

// The quotes that open quoted text for the scanner: ', " and `.
inline bool isParamQuote(QChar c) { return c == u'\'' || c == u'"' || c == u'`'; }
// What ends a parameter's name: a blank, tab, CR, LF, ")", "," or ";".
inline bool endsParamName(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\r':
    case u'\n':
    case u')':
    case u',':
    case u';':
        return true;
    default:
        return false;
    }
}

// Named parameters in text order, one per occurrence: a colon and a name up to a blank, tab, CR,
// LF, ")", "," or ";"; :"quoted name"; "::" is none; quoted text (', ", `, nested up to five
// levels) is skipped. On PostgreSQL also dollar-quoted text and E'...' strings are skipped, ":="
// is an assignment and a colon inside [ ] a slice.
QList<ParamOccurrence> scanParams(const QString &sql, Engine engine = Engine::Sqlite);

// The pieces of that scan, which the statement splitter shares. paramAt: the parameter whose colon
// is at i (outside quoted text), or none; *next is where the scan goes on either way.
std::optional<ParamOccurrence> paramAt(QStringView sql, qsizetype i, Engine engine, bool inSubscript, qsizetype *next);
// A name character of either engine: letters, digits, '_' and '$'.
bool isSqlNameChar(QChar c);
// PostgreSQL: the length of the $$ or $tag$ that opens dollar-quoted text at i, or 0; the end of
// that text (past its closing tag, or the end of sql).
qsizetype dollarTagLength(QStringView sql, qsizetype i);
qsizetype endOfDollarQuote(QStringView sql, qsizetype i, qsizetype tagLength);
// PostgreSQL: whether the quote at i opens an E'...' string; the end of it (past the closing
// quote, or the end of sql), backslash escapes and doubled quotes inside.
bool opensEscapeString(QStringView sql, qsizetype i);
qsizetype endOfEscapeString(QStringView sql, qsizetype i);

// Where toPositional put a placeholder: [sentBegin, sentEnd) of the statement (with the blanks
// added around it) stands for [textBegin, textEnd) of the text, the occurrence it replaced.
struct PlaceholderSpan {
    qsizetype textBegin = 0;
    qsizetype textEnd = 0;
    qsizetype sentBegin = 0;
    qsizetype sentEnd = 0;
    bool operator==(const PlaceholderSpan &) const = default;
};

// The statement the server gets: each occurrence replaced by a positional placeholder
// (?N for SQLite, $N for PostgreSQL), everything else untouched; a "::" cast inside an unquoted
// name stays after its placeholder. spans, when given, receives where each placeholder went, in
// text order.
QString toPositional(const QString &sql, const QList<ParamOccurrence> &occurrences, Engine engine,
                     QList<PlaceholderSpan> *spans = nullptr);

// The same with another driver's placeholders: placeholder(n) for the n-th occurrence (from 1),
// and between(text) for the text around them (a driver that reads '%' as a placeholder wants it
// doubled there).
QString toPositional(const QString &sql, const QList<ParamOccurrence> &occurrences,
                     const std::function<QString(int number)> &placeholder,
                     const std::function<QString(QStringView text)> &between, QList<PlaceholderSpan> *spans = nullptr);

} // namespace talvane
