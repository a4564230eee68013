#pragma once
#include <QByteArray>
#include <QString>

namespace talvane {

// How a text file's bytes stand for its characters. Files of the old platform were written in
// the Windows-1252 code page; everything we write fresh is UTF-8.
enum class TextEncoding { Utf8, Windows1252 };

struct DecodedText {
    QString text;
    TextEncoding encoding = TextEncoding::Utf8;
};

// Bytes that are valid UTF-8 as UTF-8; any others as Windows-1252, where the five bytes that code
// page leaves undefined stand for the C1 controls of the same code, so every byte comes back.
// A byte-order mark stays in the text as U+FEFF.
DecodedText decodeText(const QByteArray &bytes);

// The text in the given encoding. Text that would not read back the same from those bytes (a
// character Windows-1252 lacks, or bytes that happen to be valid UTF-8) is written as UTF-8
// instead, so nothing is lost; *used, when given, tells which encoding the bytes are in.
QByteArray encodeText(const QString &text, TextEncoding encoding, TextEncoding *used = nullptr);

} // namespace talvane
