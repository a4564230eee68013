/*
 * Turns an engine's description of a query plan into one flat list of nodes and writes that list
 * out as text. parsePgPlan walks the server's JSON tree, keeps each node's total cost beside the
 * list, and lets finish derive own times, own costs and the most expensive node once the list is
 * complete. parseSqlitePlan first builds the tree from rows that name their parents, and leaves
 * the figures unset because those rows carry none. Both append a parent before its children and
 * link them by index, an order planText relies on to draw the tree by indentation alone.
 */
#include "execution/Plan.h"
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <vector>
#include "common/Error.h"

namespace talvane {

namespace {

// Calls itself for the elements of an array, so a sort key ["a", "b"] becomes "a, b". Null and
// undefined values give an empty string.
QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers are printed as integers: 1e17 comes out with all its digits, where 'g'
        // with 15 digits would give 1e+17. Fractions keep 15 significant digits, so 0.1 stays 0.1.
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &v : value.toArray())
            parts << jsonText(v);
        return parts.join(QStringLiteral(", "));
    }
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

// A key that is absent or holds no number gives nullopt and not 0, so that an unknown figure can
// be told from a measured zero.
std::optional<double> number(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

// Own time and cost: what a node took less what its children took. Parallel workers and
// loops of children can make the difference negative; a node never costs less than nothing.
void finish(Plan &plan, const std::vector<double> &totalCost)
{
    const qsizetype n = plan.nodes.size();
    // Sums over direct children only, since a child's total already includes its own children. A
    // node of 10 ms with children of 6 and 3 keeps 1 ms; with children of 6 and 7 it keeps 0.
    std::vector<double> childMs(size_t(n), 0), childCost(size_t(n), 0);
    for (qsizetype i = 0; i < n; ++i) {
        const int p = plan.nodes[i].parent;
        if (p < 0)
            continue;
        childMs[size_t(p)] += plan.nodes[i].totalMs.value_or(0);
        childCost[size_t(p)] += totalCost[size_t(i)];
    }
    double best = 0;
    for (qsizetype i = 0; i < n; ++i) {
        PlanNode &node = plan.nodes[i];
        node.selfMs = std::max(0.0, node.totalMs.value_or(0) - childMs[size_t(i)]);
        node.selfCost = std::max(0.0, totalCost[size_t(i)] - childCost[size_t(i)]);
        const double weight = plan.analyzed ? node.selfMs : node.selfCost;
        plan.whole += weight;
        // Strictly greater, starting from 0: the first of equal nodes wins, and when no node has a
        // weight above 0 mostExpensive stays -1.
        if (weight > best) {
            best = weight;
            plan.mostExpensive = int(i);
        }
    }
}

// The order here is the order in which a node's conditions are listed, since pgNode goes through
// these keys and not through the JSON object.
const QStringList &pgConditionKeys()
{
    static const QStringList keys{
        QStringLiteral("Index Cond"),      QStringLiteral("Recheck Cond"), QStringLiteral("Hash Cond"),
        QStringLiteral("Merge Cond"),      QStringLiteral("Join Filter"),  QStringLiteral("Filter"),
        QStringLiteral("One-Time Filter"), QStringLiteral("TID Cond"),     QStringLiteral("Cache Key"),
        QStringLiteral("Sort Key"),        QStringLiteral("Group Key"),
    };
    return keys;
}

PlanNode pgNode(const QJsonObject &o, bool analyzed)
{
    PlanNode node;
    node.nodeType = o.value(QStringLiteral("Node Type")).toString();
    const QString joinType = o.value(QStringLiteral("Join Type")).toString();
    // An inner join is the plain case and adds nothing; a left one reads "Hash Join (Left)".
    if (!joinType.isEmpty() && joinType != QLatin1String("Inner"))
        node.nodeType += QStringLiteral(" (%1)").arg(joinType);
    node.relation = o.value(QStringLiteral("Relation Name")).toString();
    if (node.relation.isEmpty() && o.contains(QStringLiteral("CTE Name")))
        node.relation = QStringLiteral("CTE ") + o.value(QStringLiteral("CTE Name")).toString();
    if (node.relation.isEmpty())
        node.relation = o.value(QStringLiteral("Function Name")).toString();
    const QString alias = o.value(QStringLiteral("Alias")).toString();
    // The alias is added only where it differs: table orders with alias o gives "orders o", with
    // alias orders just "orders".
    if (!node.relation.isEmpty() && !alias.isEmpty() && alias != node.relation)
        node.relation += u' ' + alias;
    node.index = o.value(QStringLiteral("Index Name")).toString();
    for (const QString &key : pgConditionKeys()) {
        if (o.contains(key))
            node.conditions << key + QStringLiteral(": ") + jsonText(o.value(key));
    }
    node.estimatedRows = number(o, QStringLiteral("Plan Rows"));
    if (analyzed) {
        node.actualRows = number(o, QStringLiteral("Actual Rows"));
        node.loops = number(o, QStringLiteral("Actual Loops"));
        // PostgreSQL reports this time as an average per loop: 0.5 ms over 200 loops makes 100 ms.
        // The loops must therefore be read first.
        if (const auto total = number(o, QStringLiteral("Actual Total Time")))
            node.totalMs = *total * node.loops.value_or(1);
        if (const auto hit = number(o, QStringLiteral("Shared Hit Blocks")))
            node.hitBlocks = qint64(*hit);
        if (const auto read = number(o, QStringLiteral("Shared Read Blocks")))
            node.readBlocks = qint64(*read);
    }
    // The children under "Plans" become nodes of their own; as text they would repeat the whole
    // subtree at every level. QJsonObject hands out the other fields sorted by key.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() != QLatin1String("Plans"))
            node.fields.append({it.key(), jsonText(it.value())});
    }
    return node;
}

} // namespace

std::optional<double> PlanNode::misestimate() const
{
    // A node that ran no loops was never executed, so its row count says nothing about the
    // estimate.
    if (!estimatedRows || !actualRows || loops.value_or(0) <= 0)
        return std::nullopt;
    // Both counts are raised to at least 1, which rules out a division by zero: 5 estimated and 0
    // actual give 5. The ratio is the same in either direction, so 10 against 250 and 250 against
    // 10 both give 25.
    const double e = std::max(1.0, *estimatedRows);
    const double a = std::max(1.0, *actualRows);
    return std::max(e, a) / std::min(e, a);
}

double Plan::share(int node) const
{
    // An index outside the list, such as a mostExpensive of -1, has a share of 0.
    if (node < 0 || node >= nodes.size())
        return 0;
    const PlanNode &n = nodes[node];
    return whole > 0 ? (analyzed ? n.selfMs : n.selfCost) / whole : 0;
}

Plan parsePgPlan(const QString &json, bool analyzed)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    // The plan sits in the first element of an array. Anything else, a bare object included,
    // leaves top empty and ends in the throw below.
    const QJsonObject top = doc.isArray() && !doc.array().isEmpty() ? doc.array().at(0).toObject() : QJsonObject();
    if (error.error != QJsonParseError::NoError || !top.value(QStringLiteral("Plan")).isObject())
        throw Error(QStringLiteral("The server's plan could not be read"));
    Plan plan;
    plan.engine = Engine::Postgres;
    plan.analyzed = analyzed;
    plan.json = json;
    plan.planningMs = number(top, QStringLiteral("Planning Time"));
    plan.executionMs = number(top, QStringLiteral("Execution Time"));
    std::vector<double> totalCost;
    // Depth first without recursion: a plan may nest deeper than a thread's stack likes.
    struct Pending {
        QJsonObject object;
        int parent;
        int depth;
    };
    std::vector<Pending> stack{{top.value(QStringLiteral("Plan")).toObject(), -1, 0}};
    while (!stack.empty()) {
        // Taken off the stack before the children go on, as a push may move the stack's storage.
        Pending item = std::move(stack.back());
        stack.pop_back();
        PlanNode node = pgNode(item.object, analyzed);
        node.parent = item.parent;
        node.depth = item.depth;
        // Pushed once a node, in step with the append below, because finish looks costs up by node
        // index. A missing cost counts as 0.
        totalCost.push_back(number(item.object, QStringLiteral("Total Cost")).value_or(0));
        const int index = int(plan.nodes.size());
        plan.nodes.append(std::move(node));
        const QJsonArray children = item.object.value(QStringLiteral("Plans")).toArray();
        // Last to first, so that the first child is popped next and its whole subtree is listed
        // before its sibling.
        for (qsizetype i = children.size() - 1; i >= 0; --i)
            stack.push_back({children.at(i).toObject(), index, item.depth + 1});
    }
    finish(plan, totalCost);
    return plan;
}

namespace {

// "SEARCH b USING INDEX b_a (a_id=?)": step, table (or its alias), index and condition.
void describeSqliteStep(const QString &detail, PlanNode &node)
{
    // "TABLE" and "AS" are both optional: "SEARCH TABLE t AS x USING INDEX i (a=?)" gives the
    // relation "t x", and the text from " USING" on is left for the other two patterns.
    static const QRegularExpression scan(QStringLiteral("^(SCAN|SEARCH) (?:TABLE )?(\\S+)(?: AS (\\S+))?(.*)$"));
    static const QRegularExpression usingIndex(QStringLiteral(" USING (.*?INDEX(?: ([^\\s(]\\S*))?|INTEGER PRIMARY KEY|"
                                                              "ROWID \\S+)(?: \\(|$)"));
    static const QRegularExpression condition(QStringLiteral("\\(([^()]*)\\)$"));
    // The fallback for steps the pattern does not know, such as "USE TEMP B-TREE FOR ORDER BY":
    // the whole text is the node type.
    node.nodeType = detail;
    const QRegularExpressionMatch m = scan.match(detail);
    // "SCAN CONSTANT ROW" would match with CONSTANT as its table, so it is kept whole.
    if (!m.hasMatch() || detail == QLatin1String("SCAN CONSTANT ROW"))
        return;
    node.nodeType = m.captured(1);
    node.relation = m.captured(3).isEmpty() ? m.captured(2) : m.captured(2) + u' ' + m.captured(3);
    const QString rest = m.captured(4);
    const QRegularExpressionMatch index = usingIndex.match(rest);
    // An index without a name is shown by its kind: "USING AUTOMATIC COVERING INDEX (a=?)" gives
    // "AUTOMATIC COVERING INDEX".
    if (index.hasMatch())
        node.index = index.captured(2).isEmpty() ? index.captured(1) : index.captured(2);
    const QRegularExpressionMatch cond = condition.match(rest);
    if (cond.hasMatch())
        node.conditions << cond.captured(0);
}

} // namespace

Plan parseSqlitePlan(const QList<SqlitePlanRow> &rows)
{
    Plan plan;
    plan.engine = Engine::Sqlite;
    QHash<qint64, qsizetype> byId;
    // Should an id occur twice, the later row replaces the earlier one here and receives the
    // children.
    for (qsizetype i = 0; i < rows.size(); ++i)
        byId.insert(rows[i].id, i);
    // Children in the engine's order; a row whose parent is not listed is a root.
    std::vector<std::vector<qsizetype>> children(size_t(rows.size()));
    std::vector<qsizetype> roots;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto parent = byId.constFind(rows[i].parent);
        // Parent 0 stands for no parent, and a row that names itself is a root too. The test
        // against constEnd must come before *parent is read.
        if (rows[i].parent != 0 && parent != byId.constEnd() && *parent != i)
            children[size_t(*parent)].push_back(i);
        else
            roots.push_back(i);
    }
    struct Pending {
        qsizetype row;
        int parent;
        int depth;
    };
    std::vector<Pending> stack;
    // In reverse, so that the first root is popped first; the children below are pushed the same
    // way.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back({*it, -1, 0});
    std::vector<bool> seen(size_t(rows.size()), false);
    qsizetype unseen = 0;
    // Rows on a loop of parents are reached from no root: each such loop starts where it is first
    // listed.
    while (!stack.empty() || unseen < rows.size()) {
        // With rows 1 and 2 naming each other as parent there is no root: row 1 is pushed here at
        // depth 0, row 2 follows as its child, and row 1 is skipped when it comes up again. Each
        // row thus ends up in the plan once.
        if (stack.empty()) {
            if (!seen[size_t(unseen)])
                stack.push_back({unseen, -1, 0});
            ++unseen;
            continue;
        }
        const Pending item = stack.back();
        stack.pop_back();
        // A cycle of parents in a malformed answer must not loop for ever.
        if (seen[size_t(item.row)])
            continue;
        seen[size_t(item.row)] = true;
        const SqlitePlanRow &row = rows[item.row];
        PlanNode node;
        describeSqliteStep(row.detail, node);
        node.parent = item.parent;
        node.depth = item.depth;
        // The row as the engine gave it, since describeSqliteStep keeps only parts of the detail.
        node.fields = {{QStringLiteral("id"), QString::number(row.id)},
                       {QStringLiteral("parent"), QString::number(row.parent)},
                       {QStringLiteral("detail"), row.detail}};
        const int index = int(plan.nodes.size());
        plan.nodes.append(std::move(node));
        const auto &kids = children[size_t(item.row)];
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back({*it, index, item.depth + 1});
    }
    return plan;
}

QString sqlitePlanJson(const QList<SqlitePlanRow> &rows)
{
    // Stays a flat array in the order received; the tree is carried by the parent ids alone.
    QJsonArray array;
    for (const SqlitePlanRow &row : rows)
        array.append(QJsonObject{{QStringLiteral("id"), row.id},
                                 {QStringLiteral("parent"), row.parent},
                                 {QStringLiteral("detail"), row.detail}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

// Uses the default locale, so separators vary: 1234567.8 without decimals reads 1,234,568 in US
// English.
QString planNumber(double value, int decimals) { return QLocale().toString(value, 'f', decimals); }

QString planText(const Plan &plan)
{
    QStringList lines;
    for (qsizetype i = 0; i < plan.nodes.size(); ++i) {
        const PlanNode &node = plan.nodes[i];
        const QString indent(node.depth * 3, u' ');
        QString line = indent + (node.depth > 0 ? QStringLiteral("-> ") : QString()) + node.nodeType;
        if (!node.relation.isEmpty())
            line += QStringLiteral(" on ") + node.relation;
        if (!node.index.isEmpty())
            line += QStringLiteral(" using ") + node.index;
        QStringList figures;
        // Only figures that are known are written; a known 0 still appears.
        if (node.estimatedRows)
            figures << QStringLiteral("estimated rows=") + planNumber(*node.estimatedRows);
        if (node.actualRows)
            figures << QStringLiteral("rows=") + planNumber(*node.actualRows);
        if (node.loops)
            figures << QStringLiteral("loops=") + planNumber(*node.loops);
        if (node.totalMs) {
            figures << QStringLiteral("self=%1 ms").arg(planNumber(node.selfMs, 3));
            figures << QStringLiteral("total=%1 ms").arg(planNumber(*node.totalMs, 3));
        }
        if (node.hitBlocks)
            figures << QStringLiteral("hit=") + planNumber(double(*node.hitBlocks));
        if (node.readBlocks)
            figures << QStringLiteral("read=") + planNumber(double(*node.readBlocks));
        if (!figures.isEmpty())
            line += QStringLiteral("  (") + figures.join(u' ') + u')';
        // True only when misestimate has a value, which makes the dereference below valid.
        if (node.misestimated())
            line += QStringLiteral("  [misestimated %1x]").arg(planNumber(*node.misestimate()));
        if (i == plan.mostExpensive)
            line += QStringLiteral("  [most expensive]");
        lines << line;
        // Conditions start three columns right of the node's name: at depth 2 the name follows 6
        // blanks and the arrow at column 9, and the conditions stand at 12. A root has no arrow,
        // so 3 will do.
        const QString more(node.depth * 3 + (node.depth > 0 ? 6 : 3), u' ');
        for (const QString &condition : node.conditions)
            lines << more + condition;
    }
    if (plan.planningMs)
        lines << QStringLiteral("Planning time: %1 ms").arg(planNumber(*plan.planningMs, 3));
    if (plan.executionMs)
        lines << QStringLiteral("Execution time: %1 ms").arg(planNumber(*plan.executionMs, 3));
    if (plan.rows)
        lines << QStringLiteral("Rows: ") + planNumber(double(*plan.rows));
    if (plan.changesRolledBack)
        lines << QStringLiteral("changes rolled back");
    return lines.join(u'\n') + u'\n';
}

} // namespace talvane
