/*
 * Answers the form's parameter grid events: refreshing and deleting first hand the alias and memo
 * text to ffQuery1, then match the grid's rows against the parameter names it reports.
 */
#include <QComboBox>
#include "app/SqlEditor.h"
#include "app/UntMain.h"
#include "execution/ParamGrid.h"
#include "execution/ParamRows.h"
#include "execution/Binding.h"

using namespace talvane;

void TForm1::AdvGridParamGetEditorType(int aCol, int, CellEditor &aEditor)
{
    if (aCol == 1)
        aEditor = CellEditor::DropDownList;
    // A column other than 1 or 2 keeps the kind the caller passed in.
    if (aCol == 2)
        aEditor = CellEditor::Text;
    // Merely opening an editor counts as a change.
    FModified = true;
}

void TForm1::RefreshQueryParams()
{
    assignQueryText(ffQuery1, CBAlias->currentText(), memoSqlText(memoLines(Memo1->toPlainText())));
}

void TForm1::BtnRefreshClick()
{
    RefreshQueryParams();
    addMissingParamRows(paramGrid(), ffQuery1.params().names());
}

void TForm1::BtnDeleteunUsedParamClick()
{
    RefreshQueryParams();
    removeUnusedParamRows(paramGrid(), ffQuery1.params().names());
}

void TForm1::ClearParamGrid()
{
    emptyParamRows(paramGrid());
}
