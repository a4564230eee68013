#pragma once
#include <QList>
#include <QString>
#include "history/HistoryEntry.h"
#include "history/Journal.h"

class QPlainTextEdit;

namespace talvane {

class ParamGrid;

// The document as the history and the journal keep it, read from and put back into the window.
QList<HistoryParam> paramRowsOf(const ParamGrid &grid);
void putParamRows(ParamGrid &grid, const QList<HistoryParam> &rows);
JournalSnapshot snapshotOf(const QPlainTextEdit *editor, const QPlainTextEdit *remark, const ParamGrid &grid);

} // namespace talvane
