#pragma once
#include <QString>
#include <QStringList>

namespace talvane {

class ParamGrid;

// The generated procedure text, one entry per line.
QStringList delphiSourceLines(const QString &alias, const QStringList &sqlLines, const ParamGrid &grid);
// The same from the table's data rows (name, type, value), as a run left them.
QStringList delphiSourceLines(const QString &alias, const QStringList &sqlLines, const QList<QStringList> &rows);

} // namespace talvane
