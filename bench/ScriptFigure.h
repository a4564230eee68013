#pragma once
#include <QString>
#include "Figures.h"

namespace bench {

// Alt+X over a script of one-row inserts into a fresh table, from the key to the window idle with
// every statement run, against the command-line client reading the same file. Both sides commit
// each insert on its own: neither wraps the script in a transaction.
bool scriptFigure(const Options &opt, const EngineSetup &e, const QString &name);

} // namespace bench
