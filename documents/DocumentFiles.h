#pragma once
#include <QByteArray>
#include <QString>

namespace talvane {

class ParamGrid;

// Replaces the file in one step (a temporary file in the same folder, then a rename), so an
// earlier version stays whole when writing fails. Returns false and sets *error on failure.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// A memo's text (lines separated by '\n') as file bytes: CR LF between lines, UTF-8, no BOM.
QByteArray memoTextToBytes(const QString &text);
// File bytes as a memo's text: CR LF, CR and LF all break lines; UTF-8, or Latin-1 when the bytes
// are not valid UTF-8.
QString memoTextFromBytes(const QByteArray &bytes);

// Throws Error("Cannot open file <path>").
QString readMemoFile(const QString &path);
// Throws Error("Cannot create file <path>").
void writeMemoFile(const QString &path, const QString &text);

// The parameter file: the whole table as delimited text.
QByteArray formatParamFile(const ParamGrid &grid);
void parseParamFile(const QByteArray &bytes, ParamGrid &grid);
void writeParamFile(const QString &path, const ParamGrid &grid);   // throws "Cannot create file <path>"
void readParamFile(const QString &path, ParamGrid &grid);          // throws "Cannot open file <path>"

} // namespace talvane
