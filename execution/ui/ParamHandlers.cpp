#include "app/UntMain.h"
// Placeholder: implemented with the parameter table.
void TForm1::AdvGridParamGetEditorType(int, int, CellEditor &) { FModified = true; }
void TForm1::BtnRefreshClick() {}
void TForm1::BtnDeleteunUsedParamClick() {}
void TForm1::RefreshQueryParams() {}
void TForm1::ClearParamGrid() {}
