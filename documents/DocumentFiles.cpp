/*
 * Loads a whole file in pieces under a byte limit, checked against the reported size and again as
 * data arrives, and derives document names from file names.
 */
#include "documents/DocumentFiles.h"
#include <QFile>
#include <QFileInfo>
#include "common/Error.h"

namespace talvane {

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
        // An empty piece means the end or a failed read; only error() tells them apart.
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw Error(cannotOpen);
            return bytes;
        }
        // Checked before appending, so the result never grows past maxBytes.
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
