#pragma once
#include <QString>
#include "Figures.h"

namespace bench {

// S15: with the first rows of `SELECT * FROM t` on screen (the rest read ahead in the background),
// from Run of `select 1` until its row is on screen; the peer is the same `select 1` run in a fresh
// window whose session is already open, so the difference is what leaving the result costs.
bool leaveResult(const Options &opt, const EngineSetup &e, const QString &name);

// S16: from the close of a window over the first rows of `SELECT * FROM t` to the end of its
// process, in a child process; the peer is the goal, 200 ms.
bool closeWithResult(const Options &opt, const EngineSetup &e, const QString &name);

// The child of closeWithResult: `talvane_bench --child close APPFOLDER ALIAS` prints closing=<ns>
// just before the close and exits the way the program does.
int closeChild(const QString &appFolder, const QString &alias);

} // namespace bench
