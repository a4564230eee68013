#include "execution/ParamRows.h"
#include "execution/ParamGrid.h"

namespace talvane {

void addMissingParamRows(ParamGrid &grid, const QStringList &paramNames)
{
    for (const QString &name : paramNames) {
        bool listed = false;
        for (int r = 1; r < grid.rows() && !listed; ++r)
            listed = grid.cell(0, r) == name;
        if (listed)
            continue;
        const int row = grid.rows();
        grid.insertRowsAt(row, 1);
        grid.setCell(0, row, name);
    }
    int r = 1;
    while (r < grid.rows()) {
        const QString text = grid.cell(0, r);
        QStringView name(text);
        while (!name.isEmpty() && name.front().unicode() <= 32)
            name = name.mid(1);
        while (!name.isEmpty() && name.back().unicode() <= 32)
            name.chop(1);
        if (name.isEmpty())
            grid.removeRowsAt(r, 1);
        else
            ++r;
    }
}

void removeUnusedParamRows(ParamGrid &grid, const QStringList &paramNames)
{
    for (const QString &name : paramNames) {
        for (int r = 1; r < grid.rows(); ++r) {
            if (grid.cell(0, r) == name)
                grid.setMark(r, 1);
        }
    }
    int r = 1;
    while (r < grid.rows()) {
        if (grid.mark(r) == 1)
            ++r;
        else
            grid.removeRowsAt(r, 1);
    }
}

void emptyParamRows(ParamGrid &grid)
{
    if (grid.rows() > 2)
        grid.removeRowsAt(1, grid.rows() - 2);
    if (grid.rows() > 1)
        grid.setCell(0, 1, QString());
}

} // namespace talvane
