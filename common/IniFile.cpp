/*
 * Splits an INI file into raw lines, tells what each line holds and collects a section's entries.
 * Bytes stay undecoded in IniLines, and parseIniLine() decodes one line at a time, so lines can be
 * joined again without passing through text. iniValue() and iniValueText() are a pair: a change to
 * the quoting in one needs its counterpart in the other.
 */
#include "common/IniFile.h"
#include <QFile>
#include "common/TextCodec.h"

namespace talvane {

IniLines splitIniLines(QByteArray data)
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
        // CR LF is one break, so "a\r\n\nb" gives "a", "" and "b".
        if (c == '\r' && i + 1 < n && data.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // A last line without a break is kept; "a\n" gives one line, not a second empty one.
    if (start < n)
        result.lines.append(data.mid(start));
    return result;
}

QByteArray joinIniLines(const IniLines &ini)
{
    QByteArray data = ini.bom;
    for (const QByteArray &line : ini.lines)
        data += line + "\r\n";
    return data;
}

bool readIniLines(const QString &path, IniLines &ini)
{
    ini = IniLines();
    QFile file(path);
    // A missing file counts as read, with no lines, so a caller can go on to create it.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ini = splitIniLines(file.readAll());
    return true;
}

IniLine parseIniLine(const QByteArray &bytes)
{
    const QString line = decodeText(bytes).text;
    IniLine parsed;
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return parsed;
    parsed.kind = IniLine::Kind::Other;
    if (trimmed.startsWith(u'[')) {
        // Set even without a ']', so such a header still ends the section before it.
        parsed.kind = IniLine::Kind::Section;
        // "[name]"; a header without its ']' names no section.
        if (const qsizetype close = trimmed.indexOf(u']'); close > 0)
            parsed.name = trimmed.mid(1, close - 1).trimmed();
        return parsed;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return parsed;
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty() || key.startsWith(u';'))
        return parsed;
    parsed.kind = IniLine::Kind::Entry;
    parsed.name = key;
    // Only the first '=' splits: "a=b=c" gives the name "a" and the raw value "b=c".
    parsed.rawValue = line.mid(eq + 1);
    return parsed;
}

bool sameIniName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString iniValue(const QString &rawValue)
{
    QString v = rawValue.trimmed();
    // Needs two characters, so a lone quote stays a value.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

QString iniValueText(const QString &value)
{
    if (value.isEmpty())
        return value;
    const bool blanksAround = value.front().isSpace() || value.back().isSpace();
    const bool quotesAround =
        value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front();
    // A value already in quotes gets a second pair, as iniValue() takes one off.
    if (blanksAround || quotesAround)
        return u'"' + value + u'"';
    return value;
}

// Sections that share the name are read as one, and repeated keys are all kept.
QList<QPair<QString, QString>> iniSectionEntries(const IniLines &ini, const QString &section)
{
    QList<QPair<QString, QString>> entries;
    bool inSection = false;
    for (const QByteArray &bytes : ini.lines) {
        const IniLine line = parseIniLine(bytes);
        if (line.kind == IniLine::Kind::Section)
            inSection = sameIniName(line.name, section);
        else if (inSection && line.kind == IniLine::Kind::Entry)
            entries.append({line.name, iniValue(line.rawValue)});
    }
    return entries;
}

} // namespace talvane
