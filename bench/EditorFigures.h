#pragma once
#include <QString>
#include <functional>
#include "Figures.h"

namespace bench {

// A key press to its paint in the window's SQL editor, on the SQLite engine's catalogue alias,
// beside a plain text editor with the same text (S9); completion on a 5,000-table schema (S12,
// no database). Gives the number of figures that failed.
int editorFigures(const Options &opt, const QList<EngineSetup> &engines,
                  const std::function<bool(const QString &)> &wanted);

} // namespace bench
