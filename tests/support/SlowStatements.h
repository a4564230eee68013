#pragma once
#include <QString>
#include <QStringList>
#include "support/TestEnv.h"

namespace testenv {

// Statements that take their time, for stopping and time limits: real work on the server, never a
// sleep in the program. Each writes into a table t (x INTEGER) where it says so.

// Runs for minutes unless stopped: a sleep on PostgreSQL, a recursive count towards 10^10 on SQLite.
QString endlessSelect(Engine engine);
// The same, writing a row into t for every step (SQLite) or after the sleep (PostgreSQL).
QString endlessInsert(Engine engine);
// Writes one row into t after a second or so.
QString slowInsert(Engine engine);

// 1,001 rows at once (the first batch and the row read ahead of it), then one whose turn takes
// minutes; one column x. Needs the function that stallSetup() creates.
QString stallsAfterFirstBatch(Engine engine);
QStringList stallSetup(Engine engine);

// What the engine says when StatementTimeout ends a statement.
QString statementTimeoutMessage(Engine engine);

} // namespace testenv
