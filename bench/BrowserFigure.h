#pragma once
#include "Figures.h"

namespace bench {

// S18: the schema browser over 20,000 tables x 10 columns: alias chosen to tree ready beside the
// catalogue query alone in sqlite3, a filter keystroke to paint, the tree's memory per column.
bool browserFigure(const Options &opt, const EngineSetup &e, const QString &name);

} // namespace bench
