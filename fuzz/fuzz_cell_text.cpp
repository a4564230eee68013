// Feeds arbitrary server text to what reads cells: the ISO date parser, display and raw text of
// every column kind, delimited fields and the INSERT table name, and checks what callers rely on.
#include <QString>
#include <cstdint>
#include <cstdlib>
#include "client/RowStore.h"
#include "results/CellText.h"
#include "results/DateTimeText.h"
#include "results/DelimitedText.h"
#include "results/ResultCopy.h"

using namespace talvane;

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const auto *text = reinterpret_cast<const char *>(data);
    const auto n = qsizetype(size);

    if (const auto value = parseIsoDateTime(text, n)) {
        check(value->infinity || value->form == IsoDateTime::Form::Time || value->date.isValid());
        check(value->timeMicros >= 0 && value->timeMicros <= qint64(86400) * 1000000);
        chronologicalKey(*value);
    }

    RowStore store;
    store.addText(text, n);
    store.addBlob(text, n);
    store.endRow();
    for (const ColumnKind kind : {ColumnKind::Plain, ColumnKind::Number, ColumnKind::Bool, ColumnKind::Date,
                                  ColumnKind::Time, ColumnKind::DateTime, ColumnKind::DateTimeTz}) {
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            const RowStore::Cell cell = store.cell(0, 0);
            const QString shown = displayText(cell, kind, engine, u',', 64);
            check(shown.size() <= 65);
            const QByteArray raw = rawText(cell, kind, engine);
            check(kind == ColumnKind::Bool || raw == QByteArray(text, n));
            check(rawText(store.cell(0, 1), kind, engine).size() == 2 + 2 * n);
        }
    }

    // A quoted field reads back: strip the quotes and undo the doubling.
    QByteArray field;
    appendDelimitedField(field, text, n, ',', true);
    if (field.startsWith('"')) {
        check(field.endsWith('"') && field.size() >= 2);
        check(field.mid(1, field.size() - 2).replace("\"\"", "\"") == QByteArray(text, n));
    } else {
        check(field == QByteArray(text, n));
    }

    const QString sql = QString::fromUtf8(text, n);
    const QString table = insertTableName(sql);
    check(table == QLatin1String("result") || sql.contains(table));
    check(!quoteIdentifier(sql).isEmpty());
    return 0;
}
