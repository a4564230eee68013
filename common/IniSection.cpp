/*
 * Joins folder and file name, then picks the section's entries; an unreadable file gives none.
 */
#include "common/IniSection.h"
#include "common/IniFile.h"

namespace talvane {

QList<QPair<QString, QString>> readIniSection(const QString &folder, const QString &fileName, const QString &section)
{
    IniLines ini;
    if (!readIniLines(folder + u'/' + fileName, ini))
        return {};
    return iniSectionEntries(ini, section);
}

} // namespace talvane
