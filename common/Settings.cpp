#include "common/Settings.h"
#include "common/Error.h"
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>

namespace talvane {

namespace {

// What a value may hold when read back, as with the classic profile API's buffer.
constexpr qsizetype MaxValueLength = 2047;

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

// Bytes of one line as text: UTF-8, or Latin-1 when they are not valid UTF-8, so no byte is lost.
QString decodeLine(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

// The file's lines as raw bytes (without their line breaks), so that a write leaves every other
// line exactly as it was. CR LF, CR and LF all end a line.
struct IniLines {
    QByteArray bom;
    QList<QByteArray> lines;
};

IniLines splitLines(QByteArray data)
{
    IniLines result;
    if (data.startsWith("\xEF\xBB\xBF")) {
        result.bom = data.left(3);
        data.remove(0, 3);
    }
    qsizetype start = 0;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data.at(i);
        if (c != '\r' && c != '\n')
            continue;
        result.lines.append(data.mid(start, i - start));
        if (c == '\r' && i + 1 < n && data.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        result.lines.append(data.mid(start));
    return result;
}

// "[name]" -> name (trimmed); no section line -> null.
QString sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return {};
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return {};
    return t.mid(1, close - 1).trimmed();
}

bool isSectionLine(const QString &line) { return line.trimmed().startsWith(u'['); }

// "key=value" -> trimmed key; a line without '=' holds no key.
QString keyOf(const QString &line, QString *rawValue = nullptr)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return {};
    if (rawValue)
        *rawValue = line.mid(eq + 1);
    return line.left(eq).trimmed();
}

// Like the profile API: blanks around a value do not count, and one pair of matching quotes
// around it is removed. The writer quotes exactly the values that need it, so a round trip
// gives back the same text.
QString unquote(const QString &raw)
{
    QString v = raw.trimmed();
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

QString quoteIfNeeded(const QString &value)
{
    if (value.isEmpty())
        return value;
    const bool blanksAround = value.front().isSpace() || value.back().isSpace();
    const bool quotesAround = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
                              && value.back() == value.front();
    if (blanksAround || quotesAround)
        return u'"' + value + u'"';
    return value;
}

QString iniPath(const QString &folder, const QString &fileName) { return folder + u'/' + fileName; }

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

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

QString ReadIniValue(const QString &folder, const QString &fileName, const QString &section,
                     const QString &key, const QString &defaultValue)
{
    QFile file(iniPath(folder, fileName));
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    const IniLines ini = splitLines(file.readAll());
    file.close();

    bool inSection = false;
    for (const QByteArray &bytes : ini.lines) {
        const QString line = decodeLine(bytes);
        if (isSectionLine(line)) {
            inSection = sameName(sectionName(line), section);
            continue;
        }
        if (!inSection)
            continue;
        QString raw;
        const QString k = keyOf(line, &raw);
        if (!k.isEmpty() && sameName(k, key))
            return unquote(raw).left(MaxValueLength);
    }
    return defaultValue;
}

void WriteIniValue(const QString &folder, const QString &fileName, const QString &section,
                   const QString &key, const QString &value)
{
    const QString path = iniPath(folder, fileName);
    const auto fail = [&path]() { throw Error(QStringLiteral("Unable to write to %1").arg(path)); };
    // A line break would split the value and could forge other keys or sections.
    if (value.contains(u'\n') || value.contains(u'\r') || key.contains(u'=') || key.trimmed().isEmpty())
        fail();

    IniLines ini;
    {
        QFile existing(path);
        if (existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly))
                fail();
            ini = splitLines(existing.readAll());
        }
    }

    const QByteArray newLine = (key.trimmed() + u'=' + quoteIfNeeded(value)).toUtf8();
    qsizetype sectionStart = -1;   // index of the section's header line
    qsizetype lastEntry = -1;      // last non-blank line inside the section
    bool done = false;
    for (qsizetype i = 0; i < ini.lines.size() && !done; ++i) {
        const QString line = decodeLine(ini.lines.at(i));
        if (isSectionLine(line)) {
            if (sectionStart >= 0)
                break;   // end of the first matching section
            if (sameName(sectionName(line), section)) {
                sectionStart = i;
                lastEntry = i;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (!line.trimmed().isEmpty())
            lastEntry = i;
        const QString k = keyOf(line);
        if (!k.isEmpty() && sameName(k, key)) {
            ini.lines[i] = newLine;
            done = true;
        }
    }
    if (!done) {
        if (sectionStart >= 0) {
            ini.lines.insert(lastEntry + 1, newLine);
        } else {
            if (!ini.lines.isEmpty() && !ini.lines.last().trimmed().isEmpty())
                ini.lines.append(QByteArray());
            ini.lines.append((u'[' + section + u']').toUtf8());
            ini.lines.append(newLine);
        }
    }

    QByteArray data = ini.bom;
    for (const QByteArray &line : std::as_const(ini.lines))
        data += line + "\r\n";

    // The file is replaced in one rename: a crash mid-write never leaves it truncated.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        fail();
}

QString AppFolder()
{
    if (g_appFolderOverridden)
        return g_appFolderOverride;
    return ParentFolder(QCoreApplication::applicationFilePath(), 0);
}

void SetAppFolderForTesting(const QString &folder)
{
    g_appFolderOverride = folder;
    g_appFolderOverridden = true;
}

QString ReadSetting(const QString &key, const QString &defaultValue)
{
    return ReadIniValue(AppFolder(), QStringLiteral("Param.ini"), QStringLiteral("General"), key,
                        defaultValue);
}

void WriteSetting(const QString &key, const QString &value)
{
    WriteIniValue(AppFolder(), QStringLiteral("Param.ini"), QStringLiteral("General"), key, value);
}

} // namespace talvane
