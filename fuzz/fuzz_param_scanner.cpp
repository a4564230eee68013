// Feeds arbitrary text to the parameter scanner and the positional rewrite for both engines and
// checks what every caller relies on.
#include <cstdint>
#include <cstdlib>
#include "client/ParamScanner.h"
#include "client/Params.h"
#include "common/TextCodec.h"

using namespace talvane;

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void fuzzOne(const QString &sql, Engine scanned)
{
    const QList<ParamOccurrence> occ = scanParams(sql, scanned);
    qsizetype previousEnd = 0;
    qsizetype removed = 0;
    // Where each placeholder's text ends: a "::" cast inside an unquoted name stays in the text.
    QList<qsizetype> replacedEnd;
    for (const ParamOccurrence &o : occ) {
        check(o.begin >= previousEnd && o.begin < o.end && o.end <= sql.size());
        check(sql.at(o.begin) == u':');
        const bool quotedName = o.end - o.begin >= 3 && sql.at(o.begin + 1) == u'"' && sql.at(o.end - 1) == u'"'
                                && o.name == sql.mid(o.begin + 2, o.end - o.begin - 3);
        check(quotedName || o.name == sql.mid(o.begin + 1, o.end - o.begin - 1));
        const qsizetype cast = quotedName ? -1 : o.name.indexOf(QLatin1String("::"));
        replacedEnd << (cast < 0 ? o.end : o.begin + 1 + cast);
        previousEnd = o.end;
        removed += replacedEnd.last() - o.begin;
    }
    const auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    qsizetype added = 0;
    for (qsizetype i = 0; i < occ.size(); ++i) {
        added += 1 + QString::number(i + 1).size();
        // A blank keeps a placeholder apart from a word or digit it would merge with.
        added += (occ[i].begin > 0 && wordChar(sql.at(occ[i].begin - 1))) ? 1 : 0;
        added += (replacedEnd[i] < sql.size() && wordChar(sql.at(replacedEnd[i]))) ? 1 : 0;
    }
    for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
        const QString out = toPositional(sql, occ, engine);
        check(out.size() == sql.size() - removed + added);
        // Text before the first parameter and after the last stays as it was.
        const qsizetype head = occ.isEmpty() ? sql.size() : occ.first().begin;
        check(QStringView(out).left(head) == QStringView(sql).left(head));
        const qsizetype tail = occ.isEmpty() ? 0 : sql.size() - replacedEnd.last();
        check(QStringView(out).right(tail) == QStringView(sql).right(tail));
    }
    ParamList list;
    list.rebuild(occ);
    check(list.count() == occ.size());
    if (!occ.isEmpty())
        list.at(0).setAsString(sql);
    list.rebuild(scanParams(sql, scanned));
    check(list.count() == occ.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // Decoded as a query file is, so no byte is dropped.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString sql = decodeText(bytes).text;
    fuzzOne(sql, Engine::Sqlite);
    fuzzOne(sql, Engine::Postgres);
    return 0;
}
