/*
 * Copies the document between the window's widgets and the plain values that the history and the
 * journal store.
 */
#include "history/ui/DocumentText.h"
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include "common/ui/MemoEdit.h"
#include "execution/ParamGrid.h"
#include "execution/ParamRows.h"

namespace talvane {

QList<HistoryParam> paramRowsOf(const ParamGrid &grid)
{
    QList<HistoryParam> rows;
    // Row 0 is not a parameter, so reading starts at 1.
    for (int r = 1; r < grid.rows(); ++r)
        rows.append({grid.cell(0, r), grid.cell(1, r), grid.cell(2, r)});
    return rows;
}

void putParamRows(ParamGrid &grid, const QList<HistoryParam> &rows)
{
    if (rows.isEmpty()) {
        emptyParamRows(grid);
        return;
    }
    // Row 0 is carried over from the grid, since fill() gets the full set of lines: two parameters
    // make three.
    QList<QStringList> lines{{grid.cell(0, 0), grid.cell(1, 0), grid.cell(2, 0)}};
    for (const HistoryParam &p : rows)
        lines.append({p.name, p.type, p.value});
    grid.fill(lines, int(lines.size()), 3);
}

// The time is only a stamp; comparing snapshots ignores it, so an unchanged document compares
// equal.
JournalSnapshot snapshotOf(const QPlainTextEdit *editor, const QPlainTextEdit *remark, const ParamGrid &grid)
{
    return {QDateTime::currentDateTime(), memoText(editor), paramRowsOf(grid), memoText(remark)};
}

} // namespace talvane
