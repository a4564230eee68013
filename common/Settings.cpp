#include "common/Settings.h"
#include <QCoreApplication>
#include <QStandardPaths>
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/IniFile.h"
#include "common/SettingsFolder.h"

namespace talvane {

namespace {

// What a value may hold when read back, as with the classic profile API's buffer.
constexpr qsizetype MaxValueLength = 2047;

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

QString iniPath(const QString &folder, const QString &fileName) { return folder + u'/' + fileName; }

QString g_appFolderOverride;
bool g_appFolderOverridden = false;

} // namespace

QString ParentFolder(const QString &path, int level)
{
    qsizetype end = -1;
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path.at(i)) || path.at(i) == u':') {
            end = i;
            break;
        }
    }
    if (end < 0 || level < 0)
        return {};
    const QString folder = path.left(end + 1);
    int count = 0;
    for (qsizetype i = folder.size() - 1; i >= 0; --i) {
        if (isSeparator(folder.at(i)) && ++count == level + 1)
            return folder.left(i + 1);
    }
    return {};
}

QString ReadIniValue(const QString &folder, const QString &fileName, const QString &section, const QString &key,
                     const QString &defaultValue)
{
    IniLines ini;
    if (!readIniLines(iniPath(folder, fileName), ini))
        return defaultValue;
    return iniEntryValue(iniSectionEntries(ini, section), key, defaultValue);
}

QString iniEntryValue(const QList<QPair<QString, QString>> &entries, const QString &key, const QString &defaultValue)
{
    for (const auto &[name, value] : entries)
        if (sameIniName(name, key))
            return value.left(MaxValueLength);
    return defaultValue;
}

namespace {

// Stores one value in the lines: replaces the key in the first section of that name, or adds it at
// the end of that section, or adds the section at the end of the file.
void setIniValue(IniLines &ini, const QString &section, const QString &key, const QString &value)
{
    const QByteArray newLine = (key.trimmed() + u'=' + iniValueText(value)).toUtf8();
    qsizetype sectionStart = -1; // index of the section's header line
    qsizetype lastEntry = -1;    // last non-blank line inside the section
    for (qsizetype i = 0; i < ini.lines.size(); ++i) {
        const IniLine line = parseIniLine(ini.lines.at(i));
        if (line.kind == IniLine::Kind::Section) {
            if (sectionStart >= 0)
                break; // end of the first matching section
            if (sameIniName(line.name, section)) {
                sectionStart = i;
                lastEntry = i;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (line.kind != IniLine::Kind::Blank)
            lastEntry = i;
        if (line.kind == IniLine::Kind::Entry && sameIniName(line.name, key)) {
            ini.lines[i] = newLine;
            return;
        }
    }
    if (sectionStart >= 0) {
        ini.lines.insert(lastEntry + 1, newLine);
        return;
    }
    if (!ini.lines.isEmpty() && !ini.lines.last().trimmed().isEmpty())
        ini.lines.append(QByteArray());
    ini.lines.append((u'[' + section + u']').toUtf8());
    ini.lines.append(newLine);
}

} // namespace

void WriteIniValue(const QString &folder, const QString &fileName, const QString &section, const QString &key,
                   const QString &value)
{
    writeIniValues(folder, fileName, section, {{key, value}});
}

void writeIniValues(const QString &folder, const QString &fileName, const QString &section,
                    const QList<QPair<QString, QString>> &values)
{
    const QString path = iniPath(folder, fileName);
    const auto fail = [&path]() { throw Error(QStringLiteral("Unable to write to %1").arg(path)); };
    // A line break would split the value and could forge other keys or sections; a key that reads
    // as a comment would never be found again.
    for (const auto &[key, value] : values)
        if (value.contains(u'\n') || value.contains(u'\r') || key.contains(u'=') || key.trimmed().isEmpty()
            || key.trimmed().startsWith(u';'))
            fail();

    IniLines ini;
    if (!readIniLines(path, ini))
        fail();
    for (const auto &[key, value] : values)
        setIniValue(ini, section, key, value);
    if (!writeFileAtomically(path, joinIniLines(ini)))
        fail();
}

QString appFolder()
{
    if (g_appFolderOverridden)
        return g_appFolderOverride;
    // Decided once: every later read and write, from any thread, goes to the same folder.
    static const QString folder = [] {
        const QString exeFolder = ParentFolder(QCoreApplication::applicationFilePath(), 0);
        const QString chosen =
            chooseSettingsFolder(exeFolder, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        provideDemoAlias(chosen, installedDemoDatabase(exeFolder));
        return chosen;
    }();
    return folder;
}

void setAppFolderForTesting(const QString &folder)
{
    g_appFolderOverride = folder;
    g_appFolderOverridden = true;
}

QString readSetting(const QString &key, const QString &defaultValue)
{
    return ReadIniValue(appFolder(), QStringLiteral("Param.ini"), QStringLiteral("General"), key, defaultValue);
}

void writeSetting(const QString &key, const QString &value)
{
    WriteIniValue(appFolder(), QStringLiteral("Param.ini"), QStringLiteral("General"), key, value);
}

} // namespace talvane
