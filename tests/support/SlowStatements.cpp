/*
 * Builds the SQL that tests use to keep a server busy, one form for each engine. PostgreSQL sleeps
 * on the server, while SQLite has no such function by default and counts through a recursive query
 * instead. The stalling select needs the statements from stallSetup() run first in the same
 * database.
 */
#include "support/SlowStatements.h"

namespace testenv {

namespace {

const QString CountToTenBillion =
    QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000000000) ");

} // namespace

QString endlessSelect(Engine engine)
{
    if (engine == Engine::Postgres)
        return QStringLiteral("SELECT pg_sleep(60) AS slept");
    // count(*) has to see the last number before it can give its single row.
    return CountToTenBillion + QStringLiteral("SELECT count(*) FROM c");
}

QString endlessInsert(Engine engine)
{
    if (engine == Engine::Postgres)
        return QStringLiteral("INSERT INTO t SELECT 1 FROM pg_sleep(60)");
    return QStringLiteral("INSERT INTO t ") + CountToTenBillion + QStringLiteral("SELECT x FROM c");
}

QString slowInsert(Engine engine)
{
    // Either form adds exactly one row: the value 1 on PostgreSQL, the count 5000000 on SQLite.
    if (engine == Engine::Postgres)
        return QStringLiteral("INSERT INTO t SELECT 1 FROM pg_sleep(1.5)");
    return QStringLiteral("INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                          "WHERE x < 5000000) SELECT count(*) FROM c");
}

QString stallsAfterFirstBatch(Engine engine)
{
    if (engine == Engine::Postgres)
        return QStringLiteral("SELECT stall(i) AS x FROM generate_series(1, 2000) AS i");
    // Rows 1 to 1001 come at once, then nothing until the count reaches 9999999991. On PostgreSQL
    // the stall begins at i = 1002, the first value above 1001.
    return CountToTenBillion + QStringLiteral("SELECT x FROM c WHERE x <= 1001 OR x > 9999999990");
}

QStringList stallSetup(Engine engine)
{
    if (engine == Engine::Sqlite)
        return {};
    // The server keeps rows in its send buffer until it is full or something flushes it; a notice
    // does, so the rows before the stall reach the client.
    return {QStringLiteral("CREATE FUNCTION stall(i integer) RETURNS integer LANGUAGE plpgsql AS $$ BEGIN "
                           "IF i > 1001 THEN RAISE NOTICE 'stalling'; PERFORM pg_sleep(60); END IF; "
                           "RETURN i; END $$")};
}

QString statementTimeoutMessage(Engine engine)
{
    return engine == Engine::Postgres ? QStringLiteral("canceling statement due to statement timeout")
                                      : QStringLiteral("interrupted");
}

} // namespace testenv
