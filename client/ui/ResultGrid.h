#pragma once
#include <QStyledItemDelegate>

class QLabel;
class QTableView;
namespace talvane { class ResultModel; }

// Shows a query's rows in a data grid: titles, NULLs, alignment and dates as a data grid shows them,
// and the count of rows fetched so far in the label. A fetch that fails mid-stream is shown with
// ShowError.
void ConfigureResultGrid(QTableView *grid, talvane::ResultModel *model, QLabel *rowCountLabel);

// Draws NULL as "(null)" in gray italics, apart from an empty text.
class ResultCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
