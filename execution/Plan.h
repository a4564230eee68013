#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include "client/Engine.h"

namespace talvane {

// One step of a query plan as the engine describes it.
struct PlanNode {
    QString nodeType;       // "Hash Join", "Seq Scan", "SEARCH" ...
    QString relation;       // the table (or the alias it has in the statement), empty when none
    QString index;          // the index it reads, empty when none
    QStringList conditions; // "Filter: (x > 1)", "Index Cond: (id = $1)", "(a_id=?)" ...
    std::optional<double> estimatedRows;
    // Explain analyze (PostgreSQL): rows per loop, loops, and times over all loops.
    std::optional<double> actualRows;
    std::optional<double> loops;
    std::optional<double> totalMs;
    double selfMs = 0;
    std::optional<qint64> hitBlocks;
    std::optional<qint64> readBlocks;
    // The planner's cost of this node alone (its total less its children's).
    double selfCost = 0;
    int parent = -1; // index in Plan::nodes; -1 for a root
    int depth = 0;
    // Every field the engine gave, as text, for the tooltip.
    QList<std::pair<QString, QString>> fields;

    // How far estimated and actual rows lie apart (>= 1), when both are known.
    std::optional<double> misestimate() const;
    bool misestimated() const { return misestimate().value_or(0) >= 10; }
};

// A plan: its nodes depth first, each before its children.
struct Plan {
    Engine engine = Engine::Sqlite;
    bool analyzed = false;
    bool changesRolledBack = false; // the statement changed data and that was undone
    QList<PlanNode> nodes;
    int mostExpensive = -1; // the node with the largest own time (analyze) or cost; -1 when none
    std::optional<double> planningMs;
    std::optional<double> executionMs; // PostgreSQL's; SQLite's analyze: the statement's elapsed time
    std::optional<qint64> rows;        // SQLite's analyze: rows returned or changed
    QString json;                      // PostgreSQL: the server's answer as received
    double whole = 0;                  // the sum of the nodes' own times (analyze) or costs

    // The node's own time (analyze) or cost as a share of the whole, 0 to 1.
    double share(int node) const;
};

// PostgreSQL's EXPLAIN (FORMAT JSON) answer. Throws Error when it is not such an answer.
Plan parsePgPlan(const QString &json, bool analyzed);

// A row of SQLite's EXPLAIN QUERY PLAN.
struct SqlitePlanRow {
    qint64 id = 0;
    qint64 parent = 0;
    QString detail;
};
Plan parseSqlitePlan(const QList<SqlitePlanRow> &rows);
// The rows as JSON, what "Copy as JSON" gives for SQLite.
QString sqlitePlanJson(const QList<SqlitePlanRow> &rows);

// The plan as indented lines, one a node, with the figures shown on the page.
QString planText(const Plan &plan);
// A number of rows, time or blocks as the page shows it.
QString planNumber(double value, int decimals = 0);

} // namespace talvane
