#include "app/UntMain.h"
// Placeholder: implemented with the join builder.
void TForm1::CBLeftTablesChange() {}
void TForm1::CBRightTablesChange() {}
void TForm1::LVLeftTableFieldsDblClick() {}
void TForm1::LVRightTableFieldsDblClick() {}
void TForm1::BtnUpdateSourceByJoinClick() {}
void TForm1::Memo1DragOver(QObject *, const QPoint &, bool &) {}
void TForm1::Memo1DragDrop(QObject *, const QPoint &) {}
