/*
 * Gives tests known rows and an independent reader for exported files. Rows are either put cell by
 * cell into a row store or produced by a statement in the engine's own SQL, and Python reads files
 * back as JSON.
 */
#include "support/ResultRows.h"
#include <QProcess>

namespace testenv {

void addRow(talvane::RowStore &store, const QList<CellValue> &cells)
{
    for (const CellValue &cell : cells) {
        if (std::holds_alternative<std::monostate>(cell)) {
            store.addNull();
        } else if (const auto *i = std::get_if<qint64>(&cell)) {
            store.addInt(*i);
        } else if (const auto *d = std::get_if<double>(&cell)) {
            store.addReal(*d);
        } else if (const auto *s = std::get_if<QString>(&cell)) {
            // Held in a local so that the pointer stays valid during the call.
            const QByteArray utf8 = s->toUtf8();
            store.addText(utf8.constData(), utf8.size());
        } else if (const auto *t = std::get_if<TextBytes>(&cell)) {
            store.addText(t->bytes.constData(), t->bytes.size());
        } else {
            // Blob is the only alternative left; std::get would throw if the variant gained
            // another type without a branch here.
            const QByteArray &bytes = std::get<Blob>(cell).bytes;
            store.addBlob(bytes.constData(), bytes.size());
        }
    }
    store.endRow();
}

QJsonDocument readBack(const QString &mode, const QString &path, QString *error)
{
    QProcess python;
    python.start("python3", {QStringLiteral(TALVANE_TEST_SOURCE_DIR "/read_back.py"), mode, path});
    python.waitForFinished(120000);
    // A failed script gives a null document and its standard error as the text. Output that is not
    // JSON also gives a null document, but leaves error untouched.
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput());
}

QString series(Engine engine, int n, const QString &extra)
{
    // For n = 3 both forms give (1, 'r1'), (2, 'r2') and (3, 'r3'). They differ below 1:
    // generate_series gives no rows, while the recursive form still gives its starting row 1.
    if (engine == Engine::Postgres)
        return QString("SELECT i, 'r' || i AS label%2 FROM generate_series(1, %1) AS i").arg(n).arg(extra);
    return QString("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
                   "SELECT i, 'r' || i AS label%2 FROM s")
        .arg(n)
        .arg(extra);
}

} // namespace testenv
