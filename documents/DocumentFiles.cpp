#include "documents/DocumentFiles.h"
#include "common/Error.h"
#include <QFile>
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

QByteArray readFileBounded(const QString &path, qint64 maxBytes, const QString &tooLarge)
{
    const QString cannotOpen = QStringLiteral("Cannot open file %1").arg(path);
    if (QFileInfo(path).isDir())
        throw Error(cannotOpen);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(cannotOpen);
    if (file.size() > maxBytes)
        throw Error(tooLarge);
    QByteArray bytes;
    bytes.reserve(qsizetype(file.size()));
    constexpr qint64 chunk = qint64(1) << 20;
    for (;;) {
        const QByteArray piece = file.read(chunk);
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw Error(cannotOpen);
            return bytes;
        }
        if (bytes.size() + piece.size() > maxBytes)
            throw Error(tooLarge);
        bytes += piece;
    }
}

QString documentBaseName(const QString &chosenFile)
{
    if (chosenFile.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive))
        return chosenFile.chopped(4);
    return chosenFile;
}

} // namespace talvane
