#include "client/ErrorPosition.h"

namespace talvane {

qsizetype sentIndexFromPgPosition(QStringView sent, qint64 position)
{
    if (position < 1)
        return -1;
    qint64 characters = 0; // characters before index i
    for (qsizetype i = 0; i < sent.size(); ++i) {
        if (sent.at(i).isLowSurrogate() && i > 0 && sent.at(i - 1).isHighSurrogate())
            continue; // the second half of a character already counted
        if (characters == position - 1)
            return i;
        ++characters;
    }
    return characters == position - 1 ? sent.size() : -1;
}

qsizetype sentIndexFromSqliteOffset(QStringView sent, qint64 byteOffset)
{
    if (byteOffset < 0)
        return -1;
    qint64 bytes = 0; // UTF-8 bytes before index i
    qsizetype i = 0;
    while (i < sent.size()) {
        if (bytes == byteOffset)
            return i;
        if (bytes > byteOffset)
            return -1;
        const char16_t c = sent.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < sent.size() && sent.at(i + 1).isLowSurrogate()) {
            bytes += 4;
            i += 2;
            continue;
        }
        // A lone surrogate goes out as the three bytes of U+FFFD.
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        ++i;
    }
    return bytes == byteOffset ? sent.size() : -1;
}

qsizetype textIndexFromSent(const QList<PlaceholderSpan> &spans, qsizetype sentIndex)
{
    if (sentIndex < 0)
        return -1;
    // Between placeholders the text was copied as it stands, so only the shift changes.
    qsizetype shift = 0;
    for (const PlaceholderSpan &span : spans) {
        if (sentIndex < span.sentBegin)
            break;
        if (sentIndex < span.sentEnd)
            return span.textBegin;
        shift = span.textEnd - span.sentEnd;
    }
    return sentIndex + shift;
}

} // namespace talvane
