#pragma once
#include <QByteArray>
#include <QString>
#include "common/TextCodec.h"

namespace talvane {

// The largest file a memo takes; larger ones are refused before they are read.
inline constexpr qint64 MemoCapacityBytes = qint64(64) << 20;
// The longest line a memo takes. The editor lays a line out whole at some forty bytes a character,
// so one line of tens of megabytes would cost gigabytes and minutes; the same text in lines does not.
inline constexpr qsizetype MemoLineCapacityChars = qsizetype(1) << 20;

// A memo's text (lines separated by '\n') as file bytes: CR LF between lines, no BOM, in the given
// encoding (UTF-8 when the text does not fit it; *used tells which).
QByteArray memoTextToBytes(const QString &text, TextEncoding encoding = TextEncoding::Utf8,
                           TextEncoding *used = nullptr);
// File bytes as a memo's text: CR LF, CR and LF all break lines; UTF-8, or Windows-1252 when the
// bytes are not valid UTF-8 (*encoding, when given, tells which); a UTF-8 byte-order mark is dropped.
QString memoTextFromBytes(const QByteArray &bytes, TextEncoding *encoding = nullptr);

// Throws Error("Cannot open file <path>"), or Error("Text exceeds memo capacity") for a file larger
// than MemoCapacityBytes or with a line longer than MemoLineCapacityChars. *encoding, when given,
// is set to the file's encoding once the file has been read.
QString readMemoFile(const QString &path, TextEncoding *encoding = nullptr);
// Writes the text in the given encoding, or in UTF-8 when it does not fit; returns the encoding the
// file is in now. Throws Error("Cannot create file <path>").
TextEncoding writeMemoFile(const QString &path, const QString &text, TextEncoding encoding = TextEncoding::Utf8);

} // namespace talvane
