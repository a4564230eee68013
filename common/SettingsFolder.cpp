#include "common/SettingsFolder.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace talvane {

namespace {

QString withSeparator(const QString &folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

} // namespace

QString ChooseSettingsFolder(const QString &exeFolder, const QString &configHome)
{
    // access(2) underneath: a read-only mount and a folder of another owner both count.
    if (QFileInfo(exeFolder).isWritable())
        return withSeparator(exeFolder);
    const QString folder = withSeparator(configHome) + QStringLiteral("talvane/");
    QDir().mkpath(folder);
    return folder;
}

QString InstalledDemoDatabase(const QString &exeFolder)
{
    return QDir::cleanPath(withSeparator(exeFolder) + QStringLiteral(TALVANE_DATA_FROM_BIN "/demo.db"));
}

void ProvideDemoAlias(const QString &settingsFolder, const QString &demoDatabase)
{
    const QDir folder(settingsFolder);
    const QString aliases = folder.filePath(QStringLiteral("aliases"));
    if (!QFileInfo(demoDatabase).isFile() || QFileInfo::exists(folder.filePath(QStringLiteral("Client.ini")))
        || QFileInfo::exists(aliases))
        return;
    // Copied beside the folder first, so an interrupted copy is never taken for a database.
    const QString part = folder.filePath(QStringLiteral(".demo.db.part"));
    QFile::remove(part);
    if (!QFile::copy(demoDatabase, part))
        return;
    // Whatever the installed file's mode, the copy is the user's to change.
    QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!folder.mkdir(QStringLiteral("aliases")) || !QFile::rename(part, aliases + QStringLiteral("/demo.db")))
        QFile::remove(part);
}

} // namespace talvane
