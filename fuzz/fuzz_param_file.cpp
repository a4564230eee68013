// Feeds arbitrary bytes to the parameter file reader on a new table and checks what the window
// relies on: the header row stays, the table keeps a row, memory stays bounded, and what the
// writer makes of the result reads back to the same cells and the same bytes.
#include <cstdint>
#include <cstdlib>
#include "common/Error.h"
#include "documents/ParamFile.h"
#include "execution/ParamGrid.h"

using namespace talvane;

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ParamGrid grid;
    const QList<QStringList> fresh = grid.allCells();
    try {
        parseParamFile(bytes, grid);
    } catch (const Error &) {
        // Refused whole: the table is untouched.
        check(grid.allCells() == fresh);
        return 0;
    }
    check(grid.rows() >= 1 && grid.cols() >= 3);
    check(qint64(grid.rows()) * grid.cols() <= ParamFileMaxCells);
    check(grid.rowCount() == grid.rows() && grid.columnCount() == grid.cols());

    const QByteArray written = formatParamFile(grid);
    check(written.endsWith("\r\n"));
    check(written.count("\r\n") == grid.rows() && written.count('\r') == grid.rows());

    ParamGrid back;
    back.setCols(grid.cols());
    parseParamFile(written, back);
    check(back.allCells() == grid.allCells());
    check(formatParamFile(back) == written);
    return 0;
}
