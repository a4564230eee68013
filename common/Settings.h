#pragma once
#include <QList>
#include <QPair>
#include <QString>

namespace talvane {

// Folder of Path (level 0) or of one of its ancestors, with its closing separator.
// Both '/' and '\\' separate folders; a ':' ends the folder part but is not counted.
QString ParentFolder(const QString &path, int level);

// One value of an INI file at Folder + "/" + FileName, read afresh on every call.
// Windows INI semantics: section and key names match without regard to case,
// "General" is an ordinary section, a missing file or key gives Default.
QString ReadIniValue(const QString &folder, const QString &fileName, const QString &section, const QString &key,
                     const QString &defaultValue);
// The value ReadIniValue gives for key, taken from a section already read (readIniSection), so that
// many keys of one file cost one reading of it.
QString iniEntryValue(const QList<QPair<QString, QString>> &entries, const QString &key, const QString &defaultValue);

// Stores Value under Key in Section, creating file, section and key as needed.
// The file is replaced atomically. Throws Error("Unable to write to <path>").
void WriteIniValue(const QString &folder, const QString &fileName, const QString &section, const QString &key,
                   const QString &value);
// The same for several keys of one section, in one replacement of the file: all or none.
void writeIniValues(const QString &folder, const QString &fileName, const QString &section,
                    const QList<QPair<QString, QString>> &values);

// The folder of Param.ini, Client.ini and aliases/, with its closing separator: the executable's
// folder (ParentFolder(exe path, 0)) when it can be written, else $XDG_CONFIG_HOME/talvane/ (see
// chooseSettingsFolder). Tests point it at a folder of their own.
QString appFolder();
void setAppFolderForTesting(const QString &folder);

// Shorthands for "Param.ini", section "General", in appFolder().
QString readSetting(const QString &key, const QString &defaultValue);
void writeSetting(const QString &key, const QString &value);

} // namespace talvane
