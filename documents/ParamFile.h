#pragma once
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>
#include "common/TextCodec.h"

namespace talvane {

class ParamGrid;

// Limits of what a parameter file may make of the table: beyond them reading throws and the table
// stays as it was.
inline constexpr qint64 ParamFileMaxBytes = qint64(64) << 20;
inline constexpr qint64 ParamFileMaxCells = qint64(1) << 20;

// The delimiter a reader takes from a file's first two lines (comma, semicolon, number sign, tab,
// vertical bar); a null QChar when none qualifies. Text inside double-quoted fields is not counted.
QChar detectParamDelimiter(QStringView firstLine, QStringView secondLine);

// The parameter file: the whole table as delimited text, in the given encoding (UTF-8 when the
// cells do not fit it; *used tells which).
QByteArray formatParamFile(const ParamGrid &grid, TextEncoding encoding = TextEncoding::Utf8,
                           TextEncoding *used = nullptr);
// Throws Error when the file would exceed ParamFileMaxCells; the grid is then unchanged. The bytes
// are UTF-8, or Windows-1252 when they are not valid UTF-8; *encoding, when given, tells which.
void parseParamFile(const QByteArray &bytes, ParamGrid &grid, TextEncoding *encoding = nullptr);
// Returns the encoding the file is in now. Throws "Cannot create file <path>".
TextEncoding writeParamFile(const QString &path, const ParamGrid &grid, TextEncoding encoding = TextEncoding::Utf8);
// Throws "Cannot open file <path>".
void readParamFile(const QString &path, ParamGrid &grid, TextEncoding *encoding = nullptr);

} // namespace talvane
