#include "results/ui/ResultGrid.h"
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <algorithm>
#include "common/ui/Dialogs.h"
#include "results/ResultCopy.h"
#include "results/ResultModel.h"
#include "results/ResultProxyModel.h"
#include "results/ui/CellViewer.h"

namespace talvane {

namespace {

ResultProxyModel *resultProxy(const QTableView *grid) { return qobject_cast<ResultProxyModel *>(grid->model()); }

// About a screenful of rows: what a fit measures.
int screenRows(const QTableView *grid)
{
    const int height = qMax(1, grid->verticalHeader()->defaultSectionSize());
    return qMax(20, grid->viewport()->height() / height + 1);
}

int widthOf(const QTableView *grid, int row, int column)
{
    return grid->sizeHintForIndex(grid->model()->index(row, column)).width() + (grid->showGrid() ? 1 : 0);
}

// Widths that follow the rows: the first screenful of each batch may widen a column (never past
// ResultColumnMaxWidth), unless the user has sized that column.
class ColumnFitter : public QObject {
public:
    ColumnFitter(QTableView *grid, ResultProxyModel *view) : QObject(grid), m_grid(grid)
    {
        QHeaderView *header = grid->horizontalHeader();
        // A new result; a sort or a filter keeps the widths, and only widens them.
        connect(view, &QAbstractItemModel::modelReset, this, &ColumnFitter::fitFirstRows);
        connect(view, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { widen(first, last); });
        connect(header, &QHeaderView::sectionResized, this, [this](int column) {
            if (!m_adjusting)
                m_userSized.insert(column);
        });
        // The view's own handler measures rows off screen as well; ours fits to what is seen.
        disconnect(header, &QHeaderView::sectionHandleDoubleClicked, grid, nullptr);
        connect(header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int column) {
            m_adjusting = true;
            fitResultColumnToScreen(m_grid, column);
            m_adjusting = false;
            m_userSized.insert(column);
        });
    }

private:
    void fitFirstRows()
    {
        m_userSized.clear();
        m_adjusting = true;
        // Widths from the first rows only, within reason; the user may widen a column.
        m_grid->resizeColumnsToContents();
        QHeaderView *header = m_grid->horizontalHeader();
        for (int c = 0; c < header->count(); ++c)
            if (header->sectionSize(c) > ResultColumnMaxWidth)
                header->resizeSection(c, ResultColumnMaxWidth);
        m_adjusting = false;
    }

    void widen(int first, int last)
    {
        QHeaderView *header = m_grid->horizontalHeader();
        const int end = qMin(last, first + screenRows(m_grid) - 1);
        m_adjusting = true;
        for (int c = 0; c < header->count(); ++c) {
            if (m_userSized.contains(c) || header->sectionSize(c) >= ResultColumnMaxWidth)
                continue;
            int width = 0;
            for (int r = first; r <= end; ++r)
                width = qMax(width, widthOf(m_grid, r, c));
            width = qMin(width, ResultColumnMaxWidth);
            if (width > header->sectionSize(c))
                header->resizeSection(c, width);
        }
        m_adjusting = false;
    }

    QTableView *m_grid;
    QSet<int> m_userSized;
    bool m_adjusting = false;
};

} // namespace

void ResultCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(ResultModel::IsNullRole).toBool())
        return;
    option->text = QStringLiteral("(null)");
    option->font.setItalic(true);
    option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
    option->palette.setColor(QPalette::HighlightedText,
                             option->palette.color(QPalette::Disabled, QPalette::HighlightedText));
    option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
}

namespace {

// A cell the grid draws itself: one line of text and nothing else.
bool plainCell(const QStyleOptionViewItem &opt)
{
    return !opt.text.isEmpty()
           && !(opt.features & ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::Alternate))
           && !(opt.state & (QStyle::State_HasFocus | QStyle::State_Editing)) && opt.icon.isNull()
           && !opt.text.contains(QChar::LineSeparator);
}

} // namespace

void ResultCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (!plainCell(opt)) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // As the style places the text: within its rectangle less the margins, one line, aligned. The
    // rectangle is the cell's when nothing but text is shown selected with it, as in a table; the
    // style would measure the text to find that out.
    const QRect rect = opt.showDecorationSelected && opt.decorationPosition == QStyleOptionViewItem::Left
                           ? opt.rect
                           : style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = rect.adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    QTextLayout layout(opt.text, opt.font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(textRect.width());
        line.setPosition(QPointF(0, 0));
    }
    const bool oneLine = line.isValid() && !layout.createLine().isValid();
    layout.endLayout();
    if (!oneLine || line.naturalTextWidth() > textRect.width()) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    const QRect layoutRect = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                                 layout.boundingRect().size().toSize(), textRect);

    // The background and selection, then the text in the style's pen, within the cell.
    painter->save();
    painter->setClipRect(opt.rect, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->setPen(
        opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(textRect.x(), layoutRect.top()));
    painter->restore();
}

void fitResultColumnToScreen(QTableView *grid, int column)
{
    QAbstractItemModel *model = grid->model();
    if (!model || column < 0 || column >= model->columnCount())
        return;
    int width = grid->horizontalHeader()->sectionSizeHint(column);
    const int rows = model->rowCount();
    const int top = qMax(0, grid->rowAt(0));
    int bottom = grid->rowAt(grid->viewport()->height() - 1);
    if (bottom < 0)
        bottom = rows - 1;
    for (int r = top; r <= bottom && r < rows; ++r)
        width = qMax(width, widthOf(grid, r, column));
    grid->horizontalHeader()->resizeSection(column, qMin(width, qMax(ResultColumnMaxWidth, grid->viewport()->width())));
}

bool resultCellNeedsViewer(const QTableView *grid, const QModelIndex &index)
{
    const ResultProxyModel *view = resultProxy(grid);
    const qsizetype row = view && index.isValid() ? view->storeRow(index.row()) : -1;
    if (row < 0)
        return false;
    const FetchedRows rows = view->result()->fetched();
    const RowStore::Cell cell = rows.store->cell(row, index.column());
    if (cell.kind == RowStore::Kind::Blob)
        return true;
    if (cell.kind != RowStore::Kind::Text)
        return false;
    const char *end = cell.data + cell.size;
    const bool lineBreak = std::find_if(cell.data, end, [](char c) { return c == '\n' || c == '\r'; }) != end;
    if (cell.size > DisplayMaxChars || lineBreak)
        return true;
    return grid->sizeHintForIndex(index).width() > grid->columnWidth(index.column());
}

QWidget *openResultCellViewer(QTableView *grid, const QModelIndex &index)
{
    const ResultProxyModel *view = resultProxy(grid);
    const qsizetype row = view && index.isValid() ? view->storeRow(index.row()) : -1;
    if (row < 0)
        return nullptr;
    const FetchedRows rows = view->result()->fetched();
    const ColumnInfo column = rows.columns.value(index.column());
    auto *viewer =
        new CellViewer(rows.store->cell(row, index.column()), column.kind, rows.engine, column.name, grid->window());
    viewer->show();
    return viewer;
}

void copyResultSelection(QTableView *grid, ResultCopyMode mode)
{
    const ResultProxyModel *view = resultProxy(grid);
    if (!view || !grid->selectionModel())
        return;
    // The rows and columns the selection spans, in the order shown, read from its ranges: a
    // selection of every row is one range, not a list of every cell. Rows of the grid map to rows
    // of the store through the view (a sort, a filter).
    std::vector<int> rowList;
    QList<int> columns;
    const QItemSelection selection = grid->selectionModel()->selection();
    for (const QItemSelectionRange &range : selection) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            rowList.push_back(r);
        for (int c = range.left(); c <= range.right(); ++c)
            columns.append(c);
    }
    if (rowList.empty()) {
        const QModelIndex current = grid->currentIndex();
        if (!current.isValid())
            return;
        rowList.push_back(current.row());
        columns.append(current.column());
    }
    std::sort(rowList.begin(), rowList.end());
    rowList.erase(std::unique(rowList.begin(), rowList.end()), rowList.end());
    const QHeaderView *header = grid->horizontalHeader();
    std::sort(columns.begin(), columns.end(),
              [header](int a, int b) { return header->visualIndex(a) < header->visualIndex(b); });
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    columns.removeIf([grid](int c) { return grid->isColumnHidden(c); });
    std::vector<std::uint32_t> rows;
    rows.reserve(rowList.size());
    for (const int r : rowList)
        if (const qsizetype stored = view->storeRow(r); stored >= 0)
            rows.push_back(std::uint32_t(stored));
    const ResultModel *model = view->result();
    const FetchedRows fetched = model->fetched();
    QString text;
    switch (mode) {
    case ResultCopyMode::Cells:
    case ResultCopyMode::CellsWithHeaders:
        text = copyAsTsv(fetched, rows, columns, mode == ResultCopyMode::CellsWithHeaders);
        break;
    case ResultCopyMode::InsertStatements:
        text = copyAsInserts(fetched, rows, columns, insertTableName(model->statement()));
        break;
    }
    QGuiApplication::clipboard()->setText(text);
}

void configureResultGrid(QTableView *grid, ResultProxyModel *view)
{
    grid->setModel(view);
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
    new ColumnFitter(grid, view);
    // Ctrl+C copies the selection as the Copy action does, in place of the view's own copy of one
    // display text.
    GridKeys::of(grid)->add(QKeySequence::Copy, [grid] { copyResultSelection(grid, ResultCopyMode::Cells); });

    const QPointer<QTableView> shown(grid);
    QObject::connect(grid, &QAbstractItemView::doubleClicked, grid, [shown](const QModelIndex &index) {
        if (shown && resultCellNeedsViewer(shown, index))
            openResultCellViewer(shown, index);
    });

    // After the fetch has returned, so that no dialog runs inside the view's scrolling.
    QObject::connect(
        view->result(), &ResultModel::fetchFailed, grid, [](const QString &message) { ShowError(message); },
        Qt::QueuedConnection);
}

GridKeys::GridKeys(QTableView *grid) : QObject(grid), m_grid(grid) { grid->installEventFilter(this); }

GridKeys *GridKeys::of(QTableView *grid)
{
    if (auto *keys = grid->findChild<GridKeys *>(QString(), Qt::FindDirectChildrenOnly))
        return keys;
    return new GridKeys(grid);
}

void GridKeys::add(const QKeySequence &keys, std::function<void()> run) { m_keys.append({keys, std::move(run)}); }

void GridKeys::add(QKeySequence::StandardKey key, const std::function<void()> &run)
{
    for (const QKeySequence &keys : QKeySequence::keyBindings(key))
        add(keys, run);
}

bool GridKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_grid || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const QKeySequence pressed(key->keyCombination());
    for (const auto &[keys, run] : m_keys) {
        if (keys != pressed)
            continue;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the key press comes to the view, and so here
            return true;
        }
        run();
        return true;
    }
    return false;
}

} // namespace talvane
