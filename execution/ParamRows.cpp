#include "execution/ParamRows.h"
#include <QSet>
#include "execution/ParamGrid.h"

namespace talvane {

namespace {

// A name of nothing but characters up to code 32 (blanks, control characters) is no name.
bool isBlankName(const QString &name)
{
    for (QChar c : name) {
        if (c.unicode() > 32)
            return false;
    }
    return true;
}

} // namespace

// Each pass looks names up in a set and changes the table in one go: a parameter file of
// hundreds of thousands of rows is refreshed in linear time.
void addMissingParamRows(ParamGrid &grid, const QStringList &paramNames)
{
    QSet<QString> listed;
    listed.reserve(grid.rows());
    for (int r = 1; r < grid.rows(); ++r)
        listed.insert(grid.cell(0, r));
    QStringList added;
    for (const QString &name : paramNames) {
        if (!listed.contains(name)) {
            listed.insert(name);
            added << name;
        }
    }
    grid.appendNamedRows(added);
    grid.removeRowsWhere([&grid](int r) { return isBlankName(grid.cell(0, r)); });
}

void removeUnusedParamRows(ParamGrid &grid, const QStringList &paramNames)
{
    const QSet<QString> used(paramNames.cbegin(), paramNames.cend());
    QList<int> found;
    for (int r = 1; r < grid.rows(); ++r) {
        if (used.contains(grid.cell(0, r)))
            found << r;
    }
    grid.setMarks(found, 1);
    grid.removeRowsWhere([&grid](int r) { return grid.mark(r) != 1; });
}

void emptyParamRows(ParamGrid &grid)
{
    if (grid.rows() > 2)
        grid.removeRowsAt(1, grid.rows() - 2);
    if (grid.rows() > 1)
        grid.setCell(0, 1, QString());
}

} // namespace talvane
