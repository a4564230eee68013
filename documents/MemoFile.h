#pragma once
#include <QByteArray>
#include <QString>

namespace talvane {

// The largest file a memo takes; larger ones are refused before they are read.
inline constexpr qint64 MemoCapacityBytes = qint64(64) << 20;
// The longest line a memo takes. The editor lays a line out whole at some forty bytes a character,
// so one line of tens of megabytes would cost gigabytes and minutes; the same text in lines does not.
inline constexpr qsizetype MemoLineCapacityChars = qsizetype(1) << 20;

// A memo's text (lines separated by '\n') as file bytes: CR LF between lines, UTF-8, no BOM.
QByteArray memoTextToBytes(const QString &text);
// File bytes as a memo's text: CR LF, CR and LF all break lines; UTF-8, or Latin-1 when the bytes
// are not valid UTF-8.
QString memoTextFromBytes(const QByteArray &bytes);

// Throws Error("Cannot open file <path>"), or Error("Text exceeds memo capacity") for a file larger
// than MemoCapacityBytes or with a line longer than MemoLineCapacityChars.
QString readMemoFile(const QString &path);
// Throws Error("Cannot create file <path>").
void writeMemoFile(const QString &path, const QString &text);

} // namespace talvane
