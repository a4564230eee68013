#include "common/Settings.h"
// Placeholder: implemented with the settings store.
namespace talvane {
QString ParentFolder(const QString &, int) { return {}; }
QString ReadIniValue(const QString &, const QString &, const QString &, const QString &, const QString &d) { return d; }
void WriteIniValue(const QString &, const QString &, const QString &, const QString &, const QString &) {}
static QString g_appFolder;
QString AppFolder() { return g_appFolder; }
void SetAppFolderForTesting(const QString &folder) { g_appFolder = folder; }
QString ReadSetting(const QString &key, const QString &d) { return ReadIniValue(AppFolder(), "Param.ini", "General", key, d); }
void WriteSetting(const QString &key, const QString &value) { WriteIniValue(AppFolder(), "Param.ini", "General", key, value); }
}
