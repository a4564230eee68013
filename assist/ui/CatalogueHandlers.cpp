#include "app/UntMain.h"
// Placeholder: implemented with the catalogue.
void TForm1::CBAliasChange() {}
void TForm1::SchemaMenuItemClick(QObject *) {}
void TForm1::Memo1KeyDown(int, Qt::KeyboardModifiers) { FModified = true; }
void TForm1::Timer1Timer() {}
QPoint TForm1::CaretScreenPos() const { return {}; }
