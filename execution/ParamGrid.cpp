#include "execution/ParamGrid.h"
// Placeholder: implemented with the parameters.
namespace talvane {
const QStringList &ParamGrid::typeNames() { static const QStringList n{"Integer","SmallInteger","Double","String","Date","Time","DateTime"}; return n; }
ParamGrid::ParamGrid(QObject *parent) : QAbstractTableModel(parent) {}
void ParamGrid::setRows(int) {}
void ParamGrid::setCols(int) {}
QString ParamGrid::cell(int, int) const { return {}; }
void ParamGrid::setCell(int, int, const QString &) {}
int ParamGrid::mark(int) const { return 0; }
void ParamGrid::setMark(int, int) {}
void ParamGrid::insertRowsAt(int, int) {}
void ParamGrid::removeRowsAt(int, int) {}
int ParamGrid::rowCount(const QModelIndex &) const { return 0; }
int ParamGrid::columnCount(const QModelIndex &) const { return 0; }
QVariant ParamGrid::data(const QModelIndex &, int) const { return {}; }
bool ParamGrid::setData(const QModelIndex &, const QVariant &, int) { return false; }
Qt::ItemFlags ParamGrid::flags(const QModelIndex &) const { return {}; }
void refreshRows(ParamGrid &, const QStringList &) {}
void deleteUnusedRows(ParamGrid &, const QStringList &) {}
void clearParamGrid(ParamGrid &) {}
void refreshQueryParams(Query &, const QString &, const QString &) {}
void bindParamRows(Query &, const ParamGrid &, const QLocale &) {}
QStringList buildDelphiSource(const QString &, const QStringList &, const ParamGrid &) { return {}; }
}
