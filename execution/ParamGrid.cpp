#include "execution/ParamGrid.h"
#include "execution/ParamTypes.h"

namespace talvane {

const QStringList &ParamGrid::typeNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const ParamType &type : paramTypes())
            list.append(type.name);
        return list;
    }();
    return names;
}

ParamGrid::ParamGrid(QObject *parent) : QAbstractTableModel(parent)
{
    m_cells.append(Row{{QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Value")}, 0});
    m_cells.append(Row{QStringList(m_cols, QString()), 0});
}

void ParamGrid::setRows(int n)
{
    n = qMax(n, 1);
    if (n > rows())
        insertRowsAt(rows(), n - rows());
    else if (n < rows())
        removeRowsAt(n, rows() - n);
}

void ParamGrid::setCols(int n)
{
    n = qMax(n, 1);
    if (n == m_cols)
        return;
    if (n > m_cols) {
        beginInsertColumns({}, m_cols, n - 1);
        for (Row &r : m_cells)
            r.cells.resize(n);
        m_cols = n;
        endInsertColumns();
    } else {
        beginRemoveColumns({}, n, m_cols - 1);
        for (Row &r : m_cells)
            r.cells.resize(n);
        m_cols = n;
        endRemoveColumns();
    }
}

QString ParamGrid::cell(int col, int row) const
{
    if (row < 0 || row >= rows() || col < 0 || col >= m_cols)
        return {};
    return m_cells.at(row).cells.at(col);
}

void ParamGrid::setCell(int col, int row, const QString &text)
{
    if (row < 0 || col < 0)
        return;
    if (row >= rows())
        setRows(row + 1);
    if (col >= m_cols)
        setCols(col + 1);
    m_cells[row].cells[col] = text;
    const QModelIndex i = index(row, col);
    emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
}

QList<QStringList> ParamGrid::allCells() const
{
    QList<QStringList> out;
    out.reserve(rows());
    for (int r = 0; r < rows(); ++r) {
        QStringList row;
        for (int c = 0; c < cols(); ++c)
            row << cell(c, r);
        out << row;
    }
    return out;
}

int ParamGrid::mark(int row) const
{
    return row >= 0 && row < rows() ? m_cells.at(row).mark : 0;
}

void ParamGrid::setMark(int row, int value)
{
    if (row < 0 || row >= rows())
        return;
    m_cells[row].mark = value;
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i, {MarkRole});
}

void ParamGrid::insertRowsAt(int row, int count)
{
    // Nothing goes above the header row.
    row = qBound(1, row, rows());
    if (count <= 0)
        return;
    beginInsertRows({}, row, row + count - 1);
    for (int k = 0; k < count; ++k)
        m_cells.insert(row, Row{QStringList(m_cols, QString()), 0});
    endInsertRows();
}

void ParamGrid::removeRowsAt(int row, int count)
{
    // Row 0 is the header in every state; it is never removed.
    row = qMax(row, 1);
    count = qMin(count, rows() - row);
    if (count <= 0)
        return;
    beginRemoveRows({}, row, row + count - 1);
    m_cells.remove(row, count);
    endRemoveRows();
}

int ParamGrid::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows();
}

int ParamGrid::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant ParamGrid::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell(index.column(), index.row());
    case MarkRole:
        return mark(index.row());
    default:
        return {};
    }
}

bool ParamGrid::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    setCell(index.column(), index.row(), value.toString());
    return true;
}

Qt::ItemFlags ParamGrid::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The header row and the name column are fixed: shown, never selected or edited by the user.
    if (index.row() == 0 || index.column() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

} // namespace talvane
