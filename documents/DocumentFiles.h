#pragma once
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

namespace talvane {

class ParamGrid;

// Replaces the file in one step (a temporary file in the same folder, then a rename), so an
// earlier version stays whole when writing fails. Returns false and sets *error on failure.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The whole file, read in pieces so that a file larger than maxBytes (or one whose size lies) is
// refused before it fills memory. Throws Error("Cannot open file <path>") or Error(tooLarge).
QByteArray readFileBounded(const QString &path, qint64 maxBytes, const QString &tooLarge);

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

// Limits of what a parameter file may make of the table: beyond them reading throws and the table
// stays as it was.
inline constexpr qint64 ParamFileMaxBytes = qint64(64) << 20;
inline constexpr qint64 ParamFileMaxCells = qint64(1) << 20;

// The delimiter a reader takes from a file's first two lines (comma, semicolon, number sign, tab,
// vertical bar); a null QChar when none qualifies. Text inside double-quoted fields is not counted.
QChar detectParamDelimiter(QStringView firstLine, QStringView secondLine);

// The parameter file: the whole table as delimited text.
QByteArray formatParamFile(const ParamGrid &grid);
// Throws Error when the file would exceed ParamFileMaxCells; the grid is then unchanged.
void parseParamFile(const QByteArray &bytes, ParamGrid &grid);
void writeParamFile(const QString &path, const ParamGrid &grid);   // throws "Cannot create file <path>"
void readParamFile(const QString &path, ParamGrid &grid);          // throws "Cannot open file <path>"

// Document naming: the document name is a chosen file name without a final ".sql" (any case);
// its three files are that name + ".sql", ".csv" and ".mr".
QString documentBaseName(const QString &chosenFile);

} // namespace talvane
