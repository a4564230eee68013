/*
 * Keeps the parameter table as rows of strings with one integer mark each and shows it to views as
 * a flat Qt table model. Changes of shape sit between the matching begin and end calls, and cell
 * or mark changes are followed by dataChanged, so attached views stay in step. Two things hold
 * between calls: there is at least the header row and one column, and each row has exactly m_cols
 * cells, which the indexing relies on.
 */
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
    // Growing comes first so that the write below finds its cell: with 2 rows, a write to row 4
    // calls setRows(5), which adds rows 2 to 4.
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

int ParamGrid::mark(int row) const { return row >= 0 && row < rows() ? m_cells.at(row).mark : 0; }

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
    m_cells.insert(row, count, Row{QStringList(m_cols, QString()), 0});
    endInsertRows();
}

void ParamGrid::removeRowsAt(int row, int count)
{
    // Row 0 is the header in every state; it is never removed.
    row = qMax(row, 1);
    // Moving the start off the header does not shorten the count: removeRowsAt(0, 2) takes rows 1
    // and 2. A count reaching past the end is cut to the rows there are.
    count = qMin(count, rows() - row);
    if (count <= 0)
        return;
    beginRemoveRows({}, row, row + count - 1);
    m_cells.remove(row, count);
    endRemoveRows();
}

void ParamGrid::appendNamedRows(const QStringList &names)
{
    if (names.isEmpty())
        return;
    beginInsertRows({}, rows(), rows() + int(names.size()) - 1);
    m_cells.reserve(m_cells.size() + names.size());
    for (const QString &name : names) {
        QStringList cells(m_cols, QString());
        cells[0] = name;
        m_cells.append(Row{std::move(cells), 0});
    }
    endInsertRows();
}

void ParamGrid::setMarks(const QList<int> &rowList, int value)
{
    // Changed rows are reported as one span: marks on rows 2 and 9 give one signal for 2 to 9,
    // untouched rows included. If no given row is in the table, no signal goes out.
    int first = rows(), last = -1;
    for (int row : rowList) {
        if (row < 0 || row >= rows())
            continue;
        m_cells[row].mark = value;
        first = qMin(first, row);
        last = qMax(last, row);
    }
    if (last >= 0)
        emit dataChanged(index(first, 0), index(last, 0), {MarkRole});
}

void ParamGrid::removeRowsWhere(const std::function<bool(int row)> &remove)
{
    QList<bool> gone(m_cells.size(), false);
    int first = -1, last = -1, count = 0;
    for (int r = 1; r < rows(); ++r) {
        if (!remove(r))
            continue;
        gone[r] = true;
        if (first < 0)
            first = r;
        last = r;
        ++count;
    }
    if (count == 0)
        return;
    // Rows 2 and 3 span 2 and count 2, so they are one block and go as an ordinary row removal.
    // Rows 2 and 4 span 3 but count 2, so the table is compacted under a model reset.
    if (last - first + 1 == count) {
        removeRowsAt(first, count);
        return;
    }
    beginResetModel();
    qsizetype kept = 0;
    for (qsizetype r = 0; r < m_cells.size(); ++r) {
        // kept never passes r, so no row still to be looked at is overwritten; row 0 is never
        // picked and stays first.
        if (!gone[r])
            m_cells[kept++] = std::move(m_cells[r]);
    }
    m_cells.resize(kept);
    endResetModel();
}

void ParamGrid::fill(QList<QStringList> lines, int rowCount, int colCount)
{
    rowCount = qMax(rowCount, 1);
    beginResetModel();
    m_cols = qMax(m_cols, colCount);
    m_cells.resize(rowCount);
    for (Row &row : m_cells)
        row.cells.resize(m_cols);
    for (qsizetype r = 0; r < lines.size() && r < rowCount; ++r) {
        QStringList &fields = lines[r];
        QStringList &cells = m_cells[r].cells;
        for (qsizetype c = 0; c < fields.size() && c < m_cols; ++c)
            cells[c] = std::move(fields[c]);
    }
    endResetModel();
}

// Qt asks for the children of a cell with a valid parent; a flat table has to answer 0.
int ParamGrid::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows(); }

int ParamGrid::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_cols; }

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
    // setCell has no such check, so the header row and the name column are closed to edits from
    // views but open to code.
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
