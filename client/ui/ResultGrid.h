#pragma once
#include <QStyledItemDelegate>

class QTableView;

namespace talvane {

class ResultView;

// Shows a query's rows in a data grid: titles, NULLs, alignment and dates as a data grid shows them.
// A fetch that fails mid-stream is shown with ShowError. Columns are sized from the first
// screenful of rows, widened when a later batch's first screenful is wider, and a double click on
// a header divider fits that column to the rows on screen. A double click on a cell too long for
// its column (or holding line breaks, or binary) opens the cell viewer. Ctrl+C copies the
// selected cells. The rows are those of view, in its order (see ResultsController for the rest).
void configureResultGrid(QTableView *grid, ResultView *view);

// Draws NULL as "(null)" in gray italics, apart from an empty text.
class ResultCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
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

} // namespace talvane
