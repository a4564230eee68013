#pragma once
#include <QString>
#include <functional>
#include "Figures.h"

namespace bench {

// A history of `entries` runs in history.db of the folder, made once and kept between runs of the
// bench. False with *error when it cannot be made.
bool ensureHistory(const QString &folder, int entries, QString *error);

// The history over 100,000 entries: a keystroke in the search field to the list painted with
// what it found (S17_history_search, against the goal of 30 ms), and what recording adds to a run
// on the window's thread (S17_history_record, against 2 ms). Gives the number that failed.
int historyFigures(const Options &opt, const std::function<bool(const QString &)> &wanted);

} // namespace bench
