#include "common/SettingsFolder.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "common/AtomicFile.h"

namespace talvane {

namespace {

QString withSeparator(const QString &folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

} // namespace

QString chooseSettingsFolder(const QString &exeFolder, const QString &configHome)
{
    // access(2) underneath: a read-only mount and a folder of another owner both count.
    if (QFileInfo(exeFolder).isWritable())
        return withSeparator(exeFolder);
    const QString folder = withSeparator(configHome) + QStringLiteral("talvane/");
    QDir().mkpath(folder);
    return folder;
}

QString installedDemoDatabase(const QString &exeFolder)
{
    return QDir::cleanPath(withSeparator(exeFolder) + QStringLiteral(TALVANE_DATA_FROM_BIN "/demo.db"));
}

void provideDemoAlias(const QString &settingsFolder, const QString &demoDatabase)
{
    const QDir folder(settingsFolder);
    if (!QFileInfo(demoDatabase).isFile() || QFileInfo::exists(folder.filePath(QStringLiteral("Client.ini")))
        || QFileInfo::exists(folder.filePath(QStringLiteral("aliases"))))
        return;
    QFile demo(demoDatabase);
    if (!demo.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = demo.readAll();
    if (!folder.mkdir(QStringLiteral("aliases")))
        return;
    // Whatever the installed file's mode, the copy is the user's to change.
    if (!writeFileAtomically(folder.filePath(QStringLiteral("aliases/demo.db")), bytes))
        folder.rmdir(QStringLiteral("aliases")); // the next start tries again
}

} // namespace talvane
