#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QVariant>
#include <memory>
#include "client/Server.h"

namespace talvane {

class Cursor;   // forward-only statement over a connection of its own (ResultModel.cpp)

// The rows of an open query, fetched in batches as the view asks for more.
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultModel(QObject *parent = nullptr);
    ~ResultModel() override;

    // Takes the connection and runs the bound statement; fetches the first batch.
    // Throws Error with the driver's message.
    void start(Connection connection, const QString &statement, const QList<QVariant> &values);
    void clear();

    qsizetype fetchedRows() const;
    bool atEnd() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

signals:
    // A fetch after the first batch failed; the rows fetched so far stay.
    void fetchFailed(const QString &message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace talvane
