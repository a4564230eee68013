#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace talvane {

// The one reading of our INI files, shared by the settings store and the section reader. Windows
// INI semantics: section and key names match without regard to case, "General" is an ordinary
// section, a line starting with ';' is a comment. CR LF, CR and LF all end a line, and each line
// is decoded on its own, so a value written in UTF-8 into an older file reads back like the rest.

// The file's lines as raw bytes, without their line breaks, so that a write leaves every other
// line exactly as it was.
struct IniLines {
    QByteArray bom;
    QList<QByteArray> lines;
};

IniLines splitIniLines(QByteArray data);
// The lines again, each ended by CR LF.
QByteArray joinIniLines(const IniLines &ini);
// The file's lines; a file that does not exist has none. False when it exists but cannot be read.
bool readIniLines(const QString &path, IniLines &ini);

// What one line holds.
struct IniLine {
    enum class Kind { Blank, Other, Section, Entry }; // Other: a comment or any text without '='
    Kind kind = Kind::Blank;
    QString name;     // the section's or the key's name, without blanks around
    QString rawValue; // an entry's text after its first '='
};

IniLine parseIniLine(const QByteArray &bytes);

bool sameIniName(const QString &a, const QString &b);

// An entry's value: blanks around it do not count, and one pair of matching quotes around it is
// removed, as with the classic profile API.
QString iniValue(const QString &rawValue);
// The text to store for a value so that iniValue() gives it back unchanged.
QString iniValueText(const QString &value);

// Every entry of the sections named `section`, key and value, in file order.
QList<QPair<QString, QString>> iniSectionEntries(const IniLines &ini, const QString &section);

} // namespace talvane
