#pragma once
#include "app/UntMain.h"

namespace talvane {

// Builds the window's components under their designer names and lays them out as the window
// shows them; the window then creates its controllers over them.
void buildFormLayout(TForm1 &form, TForm1::Ui &u);

// Starts loading the image format plugins on a pool thread, once per process: the window's first
// icon (the menu bar's, the find bar's clear button) would load them on the UI thread, where they
// hold the first paint back. Nothing waits for it; an icon asked for meanwhile waits for the load.
void preloadImagePlugins();

} // namespace talvane
