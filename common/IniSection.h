#pragma once
#include <QList>
#include <QPair>
#include <QString>

namespace talvane {

// Every key of one section with its value, in file order, with the same reading rules as
// ReadIniValue (section names without regard to case, blanks around values and one pair of
// quotes removed). A missing file or section gives an empty list.
QList<QPair<QString, QString>> readIniSection(const QString &folder, const QString &fileName, const QString &section);

} // namespace talvane
