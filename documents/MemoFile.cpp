#include "documents/MemoFile.h"
#include "common/Error.h"
#include "documents/DocumentFiles.h"
#include <QStringDecoder>

namespace talvane {

namespace {

QString normalizeBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

QByteArray memoTextToBytes(const QString &text)
{
    QString t = normalizeBreaks(text);
    t.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return t.toUtf8();
}

QString memoTextFromBytes(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // Not UTF-8: every byte becomes the character of the same code, so none is lost.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return normalizeBreaks(std::move(text));
}

QString readMemoFile(const QString &path)
{
    const QString tooLarge = QStringLiteral("Text exceeds memo capacity");
    QString text = memoTextFromBytes(readFileBounded(path, MemoCapacityBytes, tooLarge));
    for (qsizetype start = 0; start <= text.size();) {
        const qsizetype end = text.indexOf(u'\n', start);
        if ((end < 0 ? text.size() : end) - start > MemoLineCapacityChars)
            throw Error(tooLarge);
        if (end < 0)
            break;
        start = end + 1;
    }
    return text;
}

void writeMemoFile(const QString &path, const QString &text)
{
    if (!writeFileAtomically(path, memoTextToBytes(text)))
        throw Error(QStringLiteral("Cannot create file %1").arg(path));
}

} // namespace talvane
