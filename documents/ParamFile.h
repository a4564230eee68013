#pragma once
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

namespace talvane {

class ParamGrid;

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

} // namespace talvane
