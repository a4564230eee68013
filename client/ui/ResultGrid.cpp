#include "client/ui/ResultGrid.h"
#include <QTableView>
#include "client/ResultModel.h"
// Placeholder: implemented with the streaming result.
void ConfigureResultGrid(QTableView *grid, talvane::ResultModel *model, QLabel *)
{
    grid->setModel(model);
}
