#include "app/UntMain.h"
// Placeholder: implemented with the documents.
void TForm1::MiNewClick() {}
void TForm1::Open1Click() {}
void TForm1::Save1Click() {}
void TForm1::RestoreLastDocument(const QString &) {}
