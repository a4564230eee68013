#include "common/IniSection.h"
#include <QFile>
#include <QStringDecoder>

namespace talvane {

namespace {

QString decodeLine(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);   // no byte is dropped
    return text;
}

QString unquote(const QString &raw)
{
    QString v = raw.trimmed();
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

QList<QPair<QString, QString>> ReadIniSection(const QString &folder, const QString &fileName,
                                              const QString &section)
{
    QList<QPair<QString, QString>> entries;
    QFile file(folder + u'/' + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QByteArray data = file.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    data.replace("\r\n", "\n");
    data.replace('\r', '\n');

    bool inSection = false;
    for (const QByteArray &bytes : data.split('\n')) {
        const QString line = decodeLine(bytes);
        const QString t = line.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            inSection = close > 0 && t.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Comment lines hold no entry.
        if (key.isEmpty() || key.startsWith(u';'))
            continue;
        entries.append({key, unquote(line.mid(eq + 1))});
    }
    return entries;
}

} // namespace talvane
