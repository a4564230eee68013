/*
 * Shows a query plan as a tree with its figures and copies it as text or JSON. The runner's
 * planReady signal leads to showPlan, which keeps a copy in m_plan, builds one item per node, fits
 * the columns and turns to the plan page. The items refer to m_plan for their tooltips, so the
 * tree has to be emptied before that copy is replaced. The copy buttons read the same copy and
 * stay disabled until a plan has been shown.
 */
#include "execution/ui/PlanController.h"
#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <array>
#include <vector>
#include "execution/ui/RunController.h"

namespace talvane {

namespace {

// Carries the share as an unrounded fraction, from which the bar is drawn; the cell's text holds
// the rounded percentage.
constexpr int ShareRole = Qt::UserRole + 1;

// Lightness runs from 0 to 255, so 128 splits dark backgrounds from light ones.
bool isDark(const QPalette &palette) { return palette.color(QPalette::Base).lightness() < 128; }

// The node's share of the whole as a bar behind its percentage.
class ShareDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const double share = index.data(ShareRole).toDouble();
        if (share > 0) {
            QColor bar = option.palette.color(QPalette::Highlight);
            bar.setAlpha(isDark(option.palette) ? 170 : 110);
            // In a cell 100 pixels wide the margins leave 96, so a share of 0.25 draws 24. Any
            // share above zero gets at least one pixel. The base class paints afterwards, which
            // puts the text on top of the bar.
            const QRect r = option.rect.adjusted(2, 3, -2, -3);
            painter->fillRect(QRect(r.topLeft(), QSize(std::max(1, int(r.width() * share)), r.height())), bar);
        }
        QStyledItemDelegate::paint(painter, option, index);
    }
};

QString nodeToolTip(const PlanNode &node, bool mostExpensive);

// The tooltip is made when asked for, the same on every column: a plan of thousands of nodes
// shows at once.
class NodeItem : public QTreeWidgetItem {
public:
    NodeItem(const Plan &plan, int node) : m_plan(plan), m_node(node) {}
    QVariant data(int column, int role) const override
    {
        if (role == Qt::ToolTipRole)
            return nodeToolTip(m_plan.nodes[m_node], m_node == m_plan.mostExpensive);
        return QTreeWidgetItem::data(column, role);
    }

private:
    const Plan &m_plan;
    int m_node;
};

QString headerText(int column)
{
    switch (column) {
    case PlanController::Node:
        return QStringLiteral("Node");
    case PlanController::Relation:
        return QStringLiteral("Relation");
    case PlanController::Index:
        return QStringLiteral("Index");
    case PlanController::Condition:
        return QStringLiteral("Condition");
    case PlanController::EstimatedRows:
        return QStringLiteral("Est. rows");
    case PlanController::Rows:
        return QStringLiteral("Rows");
    case PlanController::Loops:
        return QStringLiteral("Loops");
    case PlanController::SelfMs:
        return QStringLiteral("Self ms");
    case PlanController::TotalMs:
        return QStringLiteral("Total ms");
    case PlanController::Share:
        return QStringLiteral("Share");
    case PlanController::Hit:
        return QStringLiteral("Hit");
    default:
        return QStringLiteral("Read");
    }
}

QString nodeToolTip(const PlanNode &node, bool mostExpensive)
{
    QStringList lines;
    if (mostExpensive)
        lines << QStringLiteral("The most expensive node");
    // misestimated() has to imply that both row counts are present, as they are read here without
    // a test of their own.
    if (node.misestimated())
        lines << QStringLiteral("Estimated %1 rows, got %2 (%3x off)")
                     .arg(planNumber(*node.estimatedRows), planNumber(*node.actualRows),
                          planNumber(*node.misestimate()));
    for (const auto &[key, value] : node.fields)
        lines << key + QStringLiteral(": ") + value;
    return lines.join(u'\n');
}

QString summaryText(const Plan &plan)
{
    QStringList parts;
    if (!plan.analyzed)
        parts << QStringLiteral("Estimated plan");
    if (plan.planningMs)
        parts << QStringLiteral("Planning %1 ms").arg(planNumber(*plan.planningMs, 3));
    if (plan.rows)
        parts << QStringLiteral("%1 rows").arg(planNumber(double(*plan.rows)));
    if (plan.executionMs)
        parts << QStringLiteral("Execution %1 ms").arg(planNumber(*plan.executionMs, 3));
    // A negative mostExpensive means that no node is singled out, so it must be tested before it
    // serves as an index.
    if (plan.mostExpensive >= 0) {
        const PlanNode &node = plan.nodes[plan.mostExpensive];
        parts << QStringLiteral("most expensive: ") + node.nodeType
                     + (node.relation.isEmpty() ? QString() : QStringLiteral(" on ") + node.relation);
    }
    if (plan.changesRolledBack)
        parts << QStringLiteral("changes rolled back");
    return parts.join(QStringLiteral("; "));
}

// Each column as wide as its widest text. The view would ask the delegate of every row of every
// column, which for a plan of thousands of nodes takes longer than the rest of showing it; here
// a text's width is measured once, and of numbers only the longest.
void fitColumns(QTreeWidget &tree, const Plan &plan, const QFont &bold)
{
    // Text is measured in bold because the most expensive node's row is bold; a plain text then
    // fits as well.
    const QFontMetrics strong(bold);
    const QFontMetrics header(tree.header()->font());
    // Columns index the arrays below, so their numbering has to start at 0 and Read has to stay
    // the last.
    constexpr int Columns = PlanController::Read + 1;
    std::array<int, Columns> widths{};
    std::array<QString, Columns> longest;
    std::array<QHash<QString, int>, Columns> measured;
    for (int c = 0; c < Columns; ++c)
        widths[c] = header.horizontalAdvance(tree.headerItem()->text(c));
    int i = 0;
    // The iterator goes depth first, each parent before its children. The counter names the item's
    // own node only if plan.nodes is in that same order, and the indentation depends on it.
    for (QTreeWidgetItemIterator it(&tree); *it; ++it, ++i) {
        const QTreeWidgetItem *item = *it;
        const int depth = i < plan.nodes.size() ? plan.nodes[i].depth : 0;
        for (int c = 0; c < Columns; ++c) {
            const QString text = item->text(c);
            if (c == PlanController::Condition || text.isEmpty())
                continue;
            // Figures are compared by character count, which is close enough to their width for
            // digits; the longest is measured once, after the loop.
            if (c >= PlanController::EstimatedRows) {
                if (text.size() > longest[c].size())
                    longest[c] = text;
                continue;
            }
            auto known = measured[c].constFind(text);
            if (known == measured[c].constEnd())
                known = measured[c].insert(text, strong.horizontalAdvance(text));
            // A node's name starts further right the deeper it lies: at depth 3 with an
            // indentation of 20, it needs 60 pixels more.
            widths[c] = std::max(widths[c], *known + (c == PlanController::Node ? depth * tree.indentation() : 0));
        }
    }
    for (int c = 0; c < Columns; ++c) {
        if (c == PlanController::Condition)
            continue;
        // For the text columns the longest string is still empty and measures 0, so their width
        // stands.
        widths[c] = std::max(widths[c], strong.horizontalAdvance(longest[c]));
        const int extra = c == PlanController::Node ? tree.indentation() + 12 : 12;
        tree.setColumnWidth(c, widths[c] + extra);
    }
    // The bar needs room to be read, however short the percentages are.
    tree.setColumnWidth(PlanController::Share, std::max(tree.columnWidth(PlanController::Share), 90));
}

} // namespace

PlanController::PlanController(const Widgets &widgets, RunController *runner, QObject *parent)
    : QObject(parent),
      m_ui(widgets)
{
    QStringList headers;
    for (int c = Node; c <= Read; ++c)
        headers << headerText(c);
    m_ui.tree->setColumnCount(int(headers.size()));
    m_ui.tree->setHeaderLabels(headers);
    m_ui.tree->setItemDelegateForColumn(Share, new ShareDelegate(m_ui.tree));
    // Lets the tree take one row's height for all instead of asking for each, which counts in a
    // plan of thousands of nodes.
    m_ui.tree->setUniformRowHeights(true);
    // The conditions take what the figures leave; the figures keep to their numbers.
    m_ui.tree->header()->setStretchLastSection(false);
    m_ui.tree->header()->setSectionResizeMode(Condition, QHeaderView::Stretch);
    for (int c = EstimatedRows; c <= Read; ++c)
        m_ui.tree->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    m_ui.copyText->setEnabled(false);
    m_ui.copyJson->setEnabled(false);
    connect(m_ui.copyText, &QPushButton::clicked, this, [this] { copyAsText(); });
    connect(m_ui.copyJson, &QPushButton::clicked, this, [this] { copyAsJson(); });
    // Without a runner the tree and buttons are set up all the same, but no signal brings a plan.
    if (!runner)
        return;
    connect(runner, &RunController::planReady, this, [this](const Plan &plan) { showPlan(plan); });
    connect(runner, &RunController::runEnded, this, [this](const RunOutcome &outcome) { runEnded(outcome); });
}

// A stopped explain run changes the summary alone: the tree and m_plan stay, so copying still
// gives the plan shown before. Other outcomes leave the summary as it is.
void PlanController::runEnded(const RunOutcome &outcome)
{
    if (outcome.explain && outcome.result == RunOutcome::Result::Stopped)
        m_ui.summary->setText(QStringLiteral("Stopped"));
}

void PlanController::showPlan(const Plan &plan)
{
    QTreeWidget *tree = m_ui.tree;
    // Painting is held back until the tree is complete, so it is not redrawn for each change.
    tree->setUpdatesEnabled(false);
    tree->clear(); // its items read the plan they show
    m_plan = plan;
    // The measured columns appear only for a Postgres plan that was actually run; otherwise they
    // would stand empty.
    const bool actual = plan.analyzed && plan.engine == Engine::Postgres;
    for (int c : {Rows, Loops, SelfMs, TotalMs, Hit, Read})
        tree->setColumnHidden(c, !actual);
    tree->setColumnHidden(EstimatedRows, plan.engine != Engine::Postgres);
    tree->setColumnHidden(Share, plan.mostExpensive < 0);
    const QPalette palette = tree->palette();
    const QColor warning = isDark(palette) ? QColor(0xff, 0xa8, 0x4c) : QColor(0xb0, 0x3a, 0x00);
    QColor expensive = palette.color(QPalette::Highlight);
    // Translucent, because the delegate paints this background over the share bar, which has to
    // show through.
    expensive.setAlpha(isDark(palette) ? 90 : 45);
    QFont bold = tree->font();
    bold.setBold(true);

    std::vector<QTreeWidgetItem *> items;
    items.reserve(size_t(plan.nodes.size()));
    QList<QTreeWidgetItem *> roots;
    for (qsizetype i = 0; i < plan.nodes.size(); ++i) {
        const PlanNode &node = plan.nodes[i];
        // The item gets m_plan and not the argument: its tooltip is made after this method
        // returns, when the argument may be gone.
        auto *item = new NodeItem(m_plan, int(i));
        items.push_back(item);
        // Parents are looked up by index among the items made so far, so plan.nodes must list a
        // parent before its children. A node with parent 0 goes under items[0]; a negative parent
        // makes a root.
        if (node.parent < 0)
            roots << item;
        else
            items[size_t(node.parent)]->addChild(item);
        item->setText(Node, node.nodeType);
        item->setText(Relation, node.relation);
        item->setText(Index, node.index);
        item->setText(Condition, node.conditions.join(QStringLiteral("; ")));
        // A figure the plan does not have leaves its cell blank, which keeps it distinct from a
        // zero.
        if (node.estimatedRows)
            item->setText(EstimatedRows, planNumber(*node.estimatedRows));
        if (node.actualRows) {
            item->setText(
                Rows,
                node.misestimated()
                    ? QStringLiteral("%1 (%2x)").arg(planNumber(*node.actualRows), planNumber(*node.misestimate()))
                    : planNumber(*node.actualRows));
            if (node.misestimated()) {
                item->setForeground(Rows, warning);
                item->setFont(Rows, bold);
            }
        }
        if (node.loops)
            item->setText(Loops, planNumber(*node.loops));
        // selfMs is no optional value, so totalMs decides for both; an untimed node shows blanks.
        if (node.totalMs) {
            item->setText(SelfMs, planNumber(node.selfMs, 3));
            item->setText(TotalMs, planNumber(*node.totalMs, 3));
        }
        const double share = plan.share(int(i));
        item->setData(Share, ShareRole, share);
        item->setText(Share, QStringLiteral("%1%").arg(planNumber(share * 100, 1)));
        if (node.hitBlocks)
            item->setText(Hit, planNumber(double(*node.hitBlocks)));
        if (node.readBlocks)
            item->setText(Read, planNumber(double(*node.readBlocks)));
        for (int c = EstimatedRows; c <= Read; ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        if (i == plan.mostExpensive) {
            for (int c = Node; c <= Read; ++c) {
                item->setBackground(c, expensive);
                // Rows is passed over so that bold type there marks a misestimate and nothing
                // else.
                if (c != Rows)
                    item->setFont(c, bold);
            }
        }
    }
    // The roots go in together with their subtrees already built, and before expandAll and
    // fitColumns, which work on the items in the tree.
    tree->addTopLevelItems(roots);
    tree->expandAll();
    fitColumns(*tree, plan, bold);
    tree->setUpdatesEnabled(true);
    m_ui.summary->setText(summaryText(plan));
    m_ui.copyText->setEnabled(true);
    // A plan that came without JSON can be copied as text only.
    m_ui.copyJson->setEnabled(!plan.json.isEmpty());
    m_ui.pages->setCurrentWidget(m_ui.page);
}

void PlanController::copyAsText() const { QApplication::clipboard()->setText(planText(m_plan)); }

void PlanController::copyAsJson() const { QApplication::clipboard()->setText(m_plan.json); }

} // namespace talvane
