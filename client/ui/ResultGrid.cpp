#include "client/ui/ResultGrid.h"
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include "client/ResultModel.h"
#include "common/ui/Dialogs.h"

void ResultCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(talvane::ResultModel::IsNullRole).toBool())
        return;
    option->text = QStringLiteral("(null)");
    option->font.setItalic(true);
    option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
    option->palette.setColor(QPalette::HighlightedText,
                             option->palette.color(QPalette::Disabled, QPalette::HighlightedText));
    option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
}

void ConfigureResultGrid(QTableView *grid, talvane::ResultModel *model, QLabel *rowCountLabel)
{
    grid->setModel(model);
    grid->setItemDelegate(new ResultCellDelegate(grid));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    grid->setSortingEnabled(false);

    // Tens of millions of rows: rows scroll per item (the range is the row count, not pixels),
    // every row has one fixed height so nothing is measured per row, and no row numbers are
    // laid out; the label says how many rows there are.
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView *rows = grid->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    rows->hide();
    QHeaderView *columns = grid->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Widths from about a screenful of rows: measuring more delays the first rows for little gain.
    columns->setResizeContentsPrecision(20);
    columns->setHighlightSections(false);

    const QPointer<QTableView> view(grid);
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [view] {
        if (!view)
            return;
        // Widths from the first rows only, within reason; the user may widen a column.
        view->resizeColumnsToContents();
        QHeaderView *header = view->horizontalHeader();
        for (int c = 0; c < header->count(); ++c)
            if (header->sectionSize(c) > 320)
                header->resizeSection(c, 320);
    });
    if (rowCountLabel) {
        const QPointer<QLabel> label(rowCountLabel);
        const auto update = [label, model] {
            if (label)
                label->setText(model->rowCountText());
        };
        QObject::connect(model, &talvane::ResultModel::fetchStateChanged, rowCountLabel, update);
        update();
    }
    // After the fetch has returned, so that no dialog runs inside the view's scrolling.
    QObject::connect(
        model, &talvane::ResultModel::fetchFailed, grid,
        [](const QString &message) { talvane::ShowError(message); }, Qt::QueuedConnection);
}
