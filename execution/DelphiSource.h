#pragma once
#include <QString>
#include <QStringList>

namespace talvane {

class ParamGrid;

// The generated procedure text, one entry per line.
QStringList delphiSourceLines(const QString &alias, const QStringList &sqlLines, const ParamGrid &grid);

} // namespace talvane
