#pragma once
#include "app/UntMain.h"

namespace talvane {

// Builds the window's components under their designer names and lays them out as the window
// shows them; the window then creates its controllers over them.
void buildFormLayout(TForm1 &form, TForm1::Ui &u);

} // namespace talvane
