#pragma once
#include <QString>

namespace talvane {

// Where a program whose executable lies in exeFolder keeps Param.ini, Client.ini and aliases/:
// exeFolder itself when it can be written, as on the old platform; otherwise (an installed
// program in /usr/bin) configHome + "/talvane/", made when missing. Both end with '/'.
QString chooseSettingsFolder(const QString &exeFolder, const QString &configHome);

// The demo database as installed, seen from the executable's folder.
QString installedDemoDatabase(const QString &exeFolder);

// First start in a settings folder that has neither Client.ini nor aliases/: aliases/ is made and
// the demo database copied into it, so a new user sees aliases, tables and rows at once. Does
// nothing when demoDatabase does not exist. A failure leaves no half-copied file.
void provideDemoAlias(const QString &settingsFolder, const QString &demoDatabase);

} // namespace talvane
