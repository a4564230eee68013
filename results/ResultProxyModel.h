#pragma once
#include <QAbstractProxyModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace talvane {

class ResultModel;

// The result's rows as the grid shows them: in the server's order, or sorted by one column, and
// only those a filter lets through. Rows are mapped through a list of store rows (4 bytes a
// row); the stored rows never move, and the server's order without a filter needs no list.
class ResultProxyModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit ResultProxyModel(ResultModel *result, QObject *parent = nullptr);

    ResultModel *result() const { return m_result; }

    // Sorts the fetched rows by column (see sortedRows); no column: the server's order again.
    void sortBy(std::optional<int> column, Qt::SortOrder order = Qt::AscendingOrder);
    std::optional<int> sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // Shows only the rows in which some cell's display text holds text, ignoring case (see
    // RowFilter); an empty text shows every row.
    void setFilterText(const QString &text);
    QString filterText() const { return m_filter; }
    bool isFiltered() const { return !m_filter.isEmpty(); }

    // The store row shown in a row of the view.
    qsizetype storeRow(int viewRow) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The rows shown changed by a sort or a filter (not by a fetch).
    void arrangementChanged();

private:
    // Whether the arrangement asks for a list of rows, and whether the rows shown come from it.
    bool mapped() const { return m_sortColumn.has_value() || !m_filter.isEmpty(); }
    void rebuild();
    void sourceReset();
    void sourceRowsInserted(int first, int last);

    ResultModel *m_result;
    std::optional<int> m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_filter;
    bool m_mappedNow = false;
    std::vector<std::uint32_t> m_rows; // store rows shown, when m_mappedNow
};

} // namespace talvane
