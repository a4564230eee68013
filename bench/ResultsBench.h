#pragma once
#include <QString>
#include <optional>
#include "Harness.h"

class TForm1;

namespace bench {

// File, Export result of the window to path, after `SELECT * FROM t` on alias: the run and the
// export together, as a person waits for both.
std::optional<Sample> exportThroughWindow(TForm1 &form, const QString &alias, const QString &path, qint64 expectRows,
                                          QString *error);

// One header click on column after every row of `SELECT * FROM t` is fetched (not timed), until
// the grid has painted the sorted rows.
std::optional<Sample> sortThroughWindow(TForm1 &form, const QString &alias, int column, qint64 expectRows,
                                        QString *error);

// Where two files differ, line by line: "same bytes", or the number of lines that differ and the
// first of them from each side.
QString compareFiles(const QString &ours, const QString &peer);

} // namespace bench
