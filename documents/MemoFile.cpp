/*
 * Converts between memo text, where a single LF breaks lines, and file bytes with CR LF. Reading
 * bounds the file's size first, then decodes it, then checks the length of each line. Both
 * directions report the encoding really used, so a caller can pass it to the next write.
 */
#include "documents/MemoFile.h"
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "documents/DocumentFiles.h"

namespace talvane {

namespace {

QString normalizeBreaks(QString text)
{
    // Pairs go first; replacing every CR before them would turn one CR LF into two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

QByteArray memoTextToBytes(const QString &text, TextEncoding encoding, TextEncoding *used)
{
    QString t = normalizeBreaks(text);
    t.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return encodeText(t, encoding, used);
}

QString memoTextFromBytes(const QByteArray &bytes, TextEncoding *encoding)
{
    DecodedText decoded = decodeText(bytes);
    if (decoded.encoding == TextEncoding::Utf8 && decoded.text.startsWith(QChar::ByteOrderMark))
        decoded.text.remove(0, 1);
    if (encoding)
        *encoding = decoded.encoding;
    return normalizeBreaks(std::move(decoded.text));
}

QString readMemoFile(const QString &path, TextEncoding *encoding)
{
    const QString tooLarge = QStringLiteral("Text exceeds memo capacity");
    TextEncoding read = TextEncoding::Utf8;
    QString text = memoTextFromBytes(readFileBounded(path, MemoCapacityBytes, tooLarge), &read);
    // A text ending in LF has an empty last line, so start may equal the size: "a\n" gives lengths
    // 1 and 0.
    for (qsizetype start = 0; start <= text.size();) {
        const qsizetype end = text.indexOf(u'\n', start);
        if ((end < 0 ? text.size() : end) - start > MemoLineCapacityChars)
            throw Error(tooLarge);
        if (end < 0)
            break;
        start = end + 1;
    }
    // Set only after the line check, so a refused file leaves the caller's value alone.
    if (encoding)
        *encoding = read;
    return text;
}

TextEncoding writeMemoFile(const QString &path, const QString &text, TextEncoding encoding)
{
    TextEncoding used = TextEncoding::Utf8;
    if (!writeFileAtomically(path, memoTextToBytes(text, encoding, &used)))
        throw Error(QStringLiteral("Cannot create file %1").arg(path));
    return used;
}

} // namespace talvane
