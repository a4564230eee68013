#pragma once
#include <QList>
#include <QStringView>
#include "client/ParamScanner.h"

namespace talvane {

// Where an engine's error points, as an index into the QString of the statement that was sent;
// -1 when the position lies outside it. The end of the statement itself is a valid answer (an
// incomplete statement is reported there).

// PostgreSQL's statement position (PG_DIAG_STATEMENT_POSITION): 1-based, in characters.
qsizetype sentIndexFromPgPosition(QStringView sent, qint64 position);

// SQLite's sqlite3_error_offset: 0-based, in bytes of the statement's UTF-8.
qsizetype sentIndexFromSqliteOffset(QStringView sent, qint64 byteOffset);

// Back through the placeholder rewrite (toPositional's spans): the index in the text the
// statement was made from. A position on a placeholder (or a blank added beside it) gives the
// colon of the parameter it stands for. -1 stays -1.
qsizetype textIndexFromSent(const QList<PlaceholderSpan> &spans, qsizetype sentIndex);

} // namespace talvane
