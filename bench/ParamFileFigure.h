#pragma once
#include "Figures.h"

namespace bench {

// S14_paramfile_350k: a query document whose parameter file has 349,524 lines (6.5 MB) restored
// into the window, then Refresh and "Delete unused param", against Python's csv module reading
// the same file. False when a side failed.
bool paramFileFigure(const Options &opt);

} // namespace bench
