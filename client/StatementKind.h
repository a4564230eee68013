#pragma once
#include <QString>

namespace talvane {

// Whether a statement only reads, so that ending it before its last row leaves nothing half done:
// SELECT, VALUES, TABLE, SHOW, EXPLAIN without ANALYZE, and a WITH whose parts only read. A word
// that can change data anywhere outside quotes and comments (INSERT, UPDATE, DELETE, MERGE, INTO,
// ANALYZE, ...) makes it a statement that changes data, which errs on the side of completing it. A
// function with side effects called from a SELECT is not seen: such a statement is ended as a
// Ctrl+C in the command-line client would end it.
bool statementOnlyReads(const QString &sql);

// A statement that only reads and that a cursor can hold: a SELECT, VALUES, TABLE or WITH query.
bool statementIsQuery(const QString &sql);

// The statement without the semicolons that end it (comments after them stay).
QString withoutFinalSemicolons(const QString &sql);

} // namespace talvane
