/*
 * Shows a result's rows sorted and filtered without copying cells: m_rows lists the store row
 * behind each view row, and while m_mappedNow is false the store's own order is used instead. A
 * new sort or filter goes through rebuild(), which replaces the whole list. Rows fetched later
 * arrive by the source's signals and are passed straight on, filtered and appended, or sorted in
 * by another rebuild. Since rowCount() and storeRow() read both the flag and the list, these
 * change only between the begin and end calls that tell the views.
 */
#include "results/ResultProxyModel.h"
#include <QLocale>
#include <algorithm>
#include "results/ResultFilter.h"
#include "results/ResultModel.h"
#include "results/ResultSort.h"

namespace talvane {

namespace {

QChar decimalPoint()
{
    const QString point = QLocale().decimalPoint();
    // A separator that is not exactly one QChar falls back to a full stop, the same rule
    // ResultModel applies to displayed numbers.
    return point.size() == 1 ? point.at(0) : QChar(u'.');
}

} // namespace

ResultProxyModel::ResultProxyModel(ResultModel *result, QObject *parent) : QAbstractProxyModel(parent), m_result(result)
{
    setSourceModel(result);
    connect(result, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(result, &QAbstractItemModel::modelReset, this, &ResultProxyModel::sourceReset);
    // Without a mapping the rows are the store's, and come as the store's come.
    connect(result, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex &, int first, int last) {
        // sourceRowsInserted() makes the matching endInsertRows() call. With a mapping, the number
        // of rows that pass is unknown until they are in the store, so nothing is announced here.
        if (!m_mappedNow)
            beginInsertRows({}, first, last);
    });
    connect(result, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { sourceRowsInserted(first, last); });
    connect(result, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
}

void ResultProxyModel::sortBy(std::optional<int> column, Qt::SortOrder order)
{
    // A column outside the result counts as no sort.
    if (column && (*column < 0 || *column >= m_result->columnCount()))
        column.reset();
    m_sortColumn = column;
    m_sortOrder = order;
    rebuild();
}

void ResultProxyModel::setFilterText(const QString &text)
{
    if (text == m_filter)
        return;
    m_filter = text;
    rebuild();
}

qsizetype ResultProxyModel::storeRow(int viewRow) const
{
    if (viewRow < 0)
        return -1;
    if (!m_mappedNow)
        return viewRow < m_result->rowCount() ? viewRow : -1;
    // With m_rows {4, 0, 7}, view row 1 gives store row 0 and view row 3 gives -1.
    return std::size_t(viewRow) < m_rows.size() ? qsizetype(m_rows[std::size_t(viewRow)]) : -1;
}

void ResultProxyModel::rebuild()
{
    // Every row goes and the new arrangement comes as new rows: the columns, their widths and the
    // header stay as they are, which a reset would not leave.
    const int shown = rowCount();
    if (shown > 0) {
        beginRemoveRows({}, 0, shown - 1);
        m_rows.clear();
        m_rows.shrink_to_fit();
        m_mappedNow = true; // rowCount() reads the empty list until the rows come
        endRemoveRows();
    }
    std::vector<std::uint32_t> rows;
    const FetchedRows fetched = m_result->fetched();
    const qsizetype count = m_result->fetchedRows();
    // Sorting comes first: collect() over an order keeps that order, so filtering only drops rows
    // from it.
    if (m_sortColumn)
        rows = sortedRows(fetched, *m_sortColumn, m_sortOrder);
    if (!m_filter.isEmpty()) {
        const RowFilter filter(fetched, m_filter, decimalPoint());
        std::vector<std::uint32_t> kept;
        if (m_sortColumn)
            filter.collect(rows, 0, rows.size(), kept);
        else
            filter.collect(0, count, kept);
        rows = std::move(kept);
    }
    m_mappedNow = true; // still none shown
    // Without a sort or filter the list stays empty, so the number of rows comes from the result.
    const int next = mapped() ? int(rows.size()) : int(count);
    if (next > 0)
        beginInsertRows({}, 0, next - 1);
    m_mappedNow = mapped();
    m_rows = std::move(rows);
    m_rows.shrink_to_fit();
    if (next > 0)
        endInsertRows();
    emit arrangementChanged();
}

void ResultProxyModel::sourceReset()
{
    // A new result: its own order, unfiltered.
    m_sortColumn.reset();
    m_filter.clear();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_mappedNow = false;
    // Ends the reset begun on the source's modelAboutToBeReset.
    endResetModel();
    emit arrangementChanged();
}

void ResultProxyModel::sourceRowsInserted(int first, int last)
{
    if (!m_mappedNow) {
        endInsertRows();
        return;
    }
    if (m_sortColumn) {
        // Rows that come after a sort (a sort fetches all first, so rarely): sorted in.
        rebuild();
        return;
    }
    std::vector<std::uint32_t> kept;
    // Only the new rows are tested. Their store numbers are higher than those already listed, so
    // appending keeps store order: if 1000 and 1002 match among 1000 to 1002 and five rows are
    // shown, they become view rows 5 and 6.
    RowFilter(m_result->fetched(), m_filter, decimalPoint()).collect(first, last - first + 1, kept);
    // An insertion of no rows must not be announced: its last row would lie before its first.
    if (kept.empty())
        return;
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at + int(kept.size()) - 1);
    m_rows.insert(m_rows.end(), kept.begin(), kept.end());
    endInsertRows();
}

QModelIndex ResultProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex ResultProxyModel::parent(const QModelIndex &) const { return {}; }

int ResultProxyModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_mappedNow ? int(m_rows.size()) : m_result->rowCount();
}

int ResultProxyModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_result->columnCount();
}

QModelIndex ResultProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.model() != this)
        return {};
    const qsizetype row = storeRow(proxyIndex.row());
    return row < 0 ? QModelIndex() : m_result->index(int(row), proxyIndex.column());
}

QModelIndex ResultProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    if (!m_mappedNow)
        return index(sourceIndex.row(), sourceIndex.column());
    // A linear search, because a sorted m_rows is not in ascending store order. A row the filter
    // left out gives an invalid index.
    const auto at = std::find(m_rows.begin(), m_rows.end(), std::uint32_t(sourceIndex.row()));
    return at == m_rows.end() ? QModelIndex() : index(int(at - m_rows.begin()), sourceIndex.column());
}

QVariant ResultProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal)
        return m_result->headerData(section, orientation, role);
    // Rows are numbered by their place in the view, so the top row is 1 whichever store row it
    // shows.
    if (role == Qt::DisplayRole)
        return section + 1;
    return {};
}

} // namespace talvane
