#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QVariant>
#include <memory>
#include <optional>
#include "client/CellText.h"
#include "client/Params.h"
#include "client/Server.h"

namespace talvane {

class Cursor;   // forward-only statement over a connection of its own (Cursor.h)

// The rows of an open query, fetched in batches as the view asks for more.
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // True for a NULL cell, so that a view can show it apart from an empty text.
    static constexpr int IsNullRole = Qt::UserRole + 1;
    // Rows fetched by the first batch, and by each later one.
    static constexpr qsizetype FirstBatch = 1000;
    static constexpr qsizetype LaterBatch = 10000;

    explicit ResultModel(QObject *parent = nullptr);
    ~ResultModel() override;

    // Takes the connection and runs the bound statement; fetches the first batch. A null value
    // binds NULL of its entry in types, where given. Throws Error with the driver's message, also
    // for an error met within the first batch; the model is then empty.
    void start(Connection connection, const QString &statement, const QList<QVariant> &values,
               const QList<DataType> &types = {});
    void clear();

    qsizetype fetchedRows() const;
    bool atEnd() const;
    // The message of a fetch that failed after the first batch; empty otherwise.
    QString fetchError() const;
    // Bytes held for the fetched rows.
    std::size_t bytesHeld() const;
    // "1,000 rows fetched", "12,345 rows (all fetched)"; empty when no statement ran.
    QString rowCountText() const;
    // The rows fetched so far with their columns and engine, for copy, export, sort and filter.
    // Valid until the model changes.
    FetchedRows fetched() const;
    // The statement of the last start(), as sent.
    QString statement() const;
    // What a statement without result columns did (see Cursor::affectedRows and commandTag).
    std::optional<qint64> affectedRows() const;
    QString commandTag() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

signals:
    // Rows were fetched, the end was reached, or the model was emptied.
    void fetchStateChanged();
    // A fetch after the first batch failed; the rows fetched so far stay.
    void fetchFailed(const QString &message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace talvane
