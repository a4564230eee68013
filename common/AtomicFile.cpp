#include "common/AtomicFile.h"
#include <QFileInfo>
#include <QSaveFile>
#include <unistd.h>

namespace talvane {

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // A read-only file is left alone, as a plain overwrite would leave it; the rename alone would
    // not ask.
    const QFileInfo existing(path);
    if (existing.exists() && (!existing.isFile() || !existing.isWritable()))
        return fail(QStringLiteral("%1 is not a writable file").arg(path));

    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    // Unbuffered, flushed and synced by hand: an error that only shows when a buffer is flushed
    // (a full disk) must fail the commit, not slip through to the rename.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace talvane
