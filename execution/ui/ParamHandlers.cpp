#include <QComboBox>
#include "app/SqlEditor.h"
#include "app/UntMain.h"
#include "execution/ParamGrid.h"

using namespace talvane;

void TForm1::AdvGridParamGetEditorType(int aCol, int, CellEditor &aEditor)
{
    if (aCol == 1)
        aEditor = CellEditor::DropDownList;
    if (aCol == 2)
        aEditor = CellEditor::Text;
    // Merely opening an editor counts as a change.
    FModified = true;
}

void TForm1::RefreshQueryParams()
{
    refreshQueryParams(ffQuery1, CBAlias->currentText(), memoSqlText(memoLines(Memo1->toPlainText())));
}

void TForm1::BtnRefreshClick()
{
    RefreshQueryParams();
    refreshRows(paramGrid(), ffQuery1.params().names());
}

void TForm1::BtnDeleteunUsedParamClick()
{
    RefreshQueryParams();
    deleteUnusedRows(paramGrid(), ffQuery1.params().names());
}

void TForm1::ClearParamGrid()
{
    clearParamGrid(paramGrid());
}
