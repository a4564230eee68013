#pragma once
#include <QString>
#include <functional>
#include "Figures.h"

namespace bench {

// The SQL editor: a key press to its paint with highlighting and completion on, beside a plain
// text editor with the same text (S9), and completion on a 5,000-table schema (S12). No database.
// Gives the number of figures that failed.
int editorFigures(const Options &opt, const std::function<bool(const QString &)> &wanted);

} // namespace bench
