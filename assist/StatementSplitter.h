#pragma once
#include <QList>
#include <QStringView>
#include "client/Engine.h"

namespace talvane {

// One statement of a text, as the engine's own command-line client (sqlite3, psql) splits it: what
// lies between two semicolons that end statements (or the start or end of the text).
struct StatementRange {
    qsizetype begin = 0; // just after the previous ';', or 0
    qsizetype end = 0;   // the terminating ';', or the end of the text
    // What runs: from the first to the last token that is not a comment; empty (begin == end)
    // when the statement holds only blanks and comments.
    qsizetype codeBegin = 0;
    qsizetype codeEnd = 0;
    bool terminated = false; // ends with a ';' (at index end)

    bool hasCode() const { return codeBegin < codeEnd; }
    bool operator==(const StatementRange &) const = default;
};

// Every statement in text order; the last one runs to the end of the text (its range may be
// empty). Quotes left open or an unclosed comment make the rest of the text one statement.
QList<StatementRange> splitStatements(QStringView text, Engine engine);

// The statement holding the caret: between the ';' before and the ';' after it (a caret just
// before a ';' belongs to the statement that ';' ends).
StatementRange statementContaining(QStringView text, qsizetype caret, Engine engine);

// The statement a caret means, for running it: the one holding it, except that a caret behind
// the ';' that ends a line's statement, with nothing but blanks between them and nothing but
// blanks or a comment after it on that line, means that statement rather than the next one.
StatementRange statementAt(QStringView text, qsizetype caret, Engine engine);

} // namespace talvane
