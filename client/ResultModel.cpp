#include "client/ResultModel.h"
// Placeholder: implemented with the client.
namespace talvane {
struct ResultModel::Impl {};
ResultModel::ResultModel(QObject *parent) : QAbstractTableModel(parent) {}
ResultModel::~ResultModel() = default;
void ResultModel::start(Connection, const QString &, const QList<QVariant> &) {}
void ResultModel::clear() {}
qsizetype ResultModel::fetchedRows() const { return 0; }
bool ResultModel::atEnd() const { return true; }
int ResultModel::rowCount(const QModelIndex &) const { return 0; }
int ResultModel::columnCount(const QModelIndex &) const { return 0; }
QVariant ResultModel::data(const QModelIndex &, int) const { return {}; }
QVariant ResultModel::headerData(int, Qt::Orientation, int) const { return {}; }
bool ResultModel::canFetchMore(const QModelIndex &) const { return false; }
void ResultModel::fetchMore(const QModelIndex &) {}
}
