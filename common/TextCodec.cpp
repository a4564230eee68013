#include "common/TextCodec.h"
#include <QStringDecoder>

namespace talvane {

namespace {

// Windows-1252 at 0x80..0x9F; the other bytes are the characters of the same code.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

QString fromWindows1252(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b >= 0x80 && b <= 0x9F ? Cp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

// False when a character has no byte in Windows-1252.
bool toWindows1252(const QString &text, QByteArray &bytes)
{
    bytes.resize(text.size());
    char *out = bytes.data();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int byte = -1;
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            byte = u;
        } else {
            for (int i = 0; i < 32; ++i) {
                if (Cp1252High[i] == u) {
                    byte = 0x80 + i;
                    break;
                }
            }
        }
        if (byte < 0)
            return false;
        *out++ = char(byte);
    }
    return true;
}

bool isUtf8(const QByteArray &bytes, QString *text)
{
    // Stateless: a sequence cut off at the end is an error, not something held for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    *text = utf8(bytes);
    return !utf8.hasError();
}

bool isAscii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

DecodedText decodeText(const QByteArray &bytes)
{
    DecodedText decoded;
    if (!isUtf8(bytes, &decoded.text)) {
        decoded.text = fromWindows1252(bytes);
        decoded.encoding = TextEncoding::Windows1252;
    }
    return decoded;
}

QByteArray encodeText(const QString &text, TextEncoding encoding, TextEncoding *used)
{
    if (encoding == TextEncoding::Windows1252) {
        QByteArray bytes;
        QString asUtf8;
        // Bytes beyond ASCII that also form valid UTF-8 would be read back as UTF-8.
        if (toWindows1252(text, bytes) && (isAscii(bytes) || !isUtf8(bytes, &asUtf8))) {
            if (used)
                *used = TextEncoding::Windows1252;
            return bytes;
        }
    }
    if (used)
        *used = TextEncoding::Utf8;
    return text.toUtf8();
}

} // namespace talvane
