#include "app/UntMain.h"
// Placeholder: implemented with the runner.
void TForm1::BtnRunClick() {}
void TForm1::BuildDelphiSource() {}
