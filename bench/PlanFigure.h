#pragma once
#include <QString>
#include "Figures.h"

namespace bench {

// A plan of 1,000 nodes (a UNION ALL of 500 selects) from the engine's answer to the Plan page
// painted, against a budget of 100 ms. PostgreSQL's answer is its JSON, read and shown; SQLite's
// rows are read on the worker, so its figure starts at the node tree.
bool planRender(const Options &opt, const EngineSetup &e, const QString &name);

} // namespace bench
