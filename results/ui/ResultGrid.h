#pragma once
#include <QKeySequence>
#include <QList>
#include <QStyledItemDelegate>
#include <functional>
#include <utility>

class QTableView;

namespace talvane {

class ResultProxyModel;

// Shows a query's rows in a data grid: titles, NULLs, alignment and dates as a data grid shows them.
// A fetch that fails mid-stream is shown with ShowError. Columns are sized from the first
// screenful of rows, widened when a later batch's first screenful is wider, and a double click on
// a header divider fits that column to the rows on screen. A double click on a cell too long for
// its column (or holding line breaks, or binary) opens the cell viewer. Ctrl+C copies the
// selected cells. The rows are those of view, in its order (see ResultsController for the rest).
void configureResultGrid(QTableView *grid, ResultProxyModel *view);

// Draws NULL as "(null)" in gray italics, apart from an empty text.
class ResultCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    // A text of one line that fits is laid out once, where the style would lay it out twice;
    // anything else is the style's.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The widest a column gets from its contents without the user asking.
inline constexpr int ResultColumnMaxWidth = 320;

enum class ResultCopyMode { Cells, CellsWithHeaders, InsertStatements };
// Puts the grid's selected cells on the clipboard: the rows and columns the selection spans, in
// the order shown (see copyAsTsv, copyAsInserts); the current cell when nothing is selected.
void copyResultSelection(QTableView *grid, ResultCopyMode mode);

// Fits a column to the rows on screen and its title, at most as wide as the view.
void fitResultColumnToScreen(QTableView *grid, int column);

// Whether a double click on the cell opens the viewer: binary, a line break, or wider than its
// column.
bool resultCellNeedsViewer(const QTableView *grid, const QModelIndex &index);
// Opens the cell viewer on the cell; returns it (it deletes itself when closed).
QWidget *openResultCellViewer(QTableView *grid, const QModelIndex &index);

// The grid's keys that its actions take before the view does: the view would use them itself
// (Ctrl+C copies one display text, Ctrl+End moves to the last row fetched), or they must work
// while the window is not the active one. One filter per grid, whoever adds the keys.
class GridKeys : public QObject {
    Q_OBJECT
public:
    static GridKeys *of(QTableView *grid);
    void add(const QKeySequence &keys, std::function<void()> run);
    // Every binding the platform has for key.
    void add(QKeySequence::StandardKey key, const std::function<void()> &run);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit GridKeys(QTableView *grid);
    QTableView *m_grid;
    QList<std::pair<QKeySequence, std::function<void()>>> m_keys;
};

} // namespace talvane
