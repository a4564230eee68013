#include "execution/ui/ParamGridView.h"
#include "execution/ParamGrid.h"
// Placeholder: implemented with the parameter table.
ParamGridView::ParamGridView(talvane::ParamGrid *grid, QWidget *parent) : QTableView(parent), m_grid(grid)
{
    setModel(grid);
}
