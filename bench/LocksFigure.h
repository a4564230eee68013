#pragma once
#include <QString>
#include "Figures.h"

namespace bench {

// S13: from Run of `SELECT * FROM t` until another connection's write that needs the reader's
// locks gone succeeds (SQLite: an UPDATE of t; PostgreSQL: ALTER TABLE t, rolled back), against
// the command-line client running the same select to its end. False when a side failed.
bool locksReleased(const Options &opt, const EngineSetup &e, const QString &name);

} // namespace bench
