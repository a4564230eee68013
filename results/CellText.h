#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include "client/Cursor.h"
#include "client/RowStore.h"

namespace talvane {

// The fetched rows of a result, as copy, export, sort and filter read them.
struct FetchedRows {
    const RowStore *store = nullptr;
    QList<ColumnInfo> columns;
    Engine engine = Engine::Sqlite;
    qsizetype rowCount() const { return store ? store->rowCount() : 0; }
};

// A grid cell shows at most this many characters; the whole value stays for copy and the viewer.
inline constexpr qsizetype DisplayMaxChars = 10000;

// How the grid shows a cell, so that values that differ never look alike: dates, times and
// timestamps as the server's ISO text (fractions and offsets as given, never turned into the
// machine's time zone), doubles as the engine's own client shows them (SQLite's shell: 15
// significant digits; psql: the shortest text that reads back exact), NaN, Infinity and
// -Infinity, binary as \x and hex, booleans as true and false. Numbers take decimalPoint; texts
// longer than maxChars are cut and end in "…". NULL gives an empty text (the grid draws it).
QString displayText(const RowStore::Cell &cell, ColumnKind kind, Engine engine, QChar decimalPoint = u'.',
                    qsizetype maxChars = DisplayMaxChars);

// The value as copy and export write it, in UTF-8 as stored: numbers at full precision (they read
// back to the same value), dates and times as ISO text, binary as \x and hex, booleans as true and
// false, NULL as nothing.
void appendRawText(QByteArray &out, const RowStore::Cell &cell, ColumnKind kind, Engine engine);
// The same written at p, which has room for rawTextBound(cell) bytes; returns the end. Only a
// Text cell (other than a boolean's) can hold a delimiter, a quote or a line break.
qsizetype rawTextBound(const RowStore::Cell &cell);
char *writeRawText(char *p, const RowStore::Cell &cell, ColumnKind kind, Engine engine);
// A boolean column's "t" or "f", which raw text writes as true or false.
bool isBoolText(const RowStore::Cell &cell, ColumnKind kind);
QByteArray rawText(const RowStore::Cell &cell, ColumnKind kind, Engine engine);
// The same text as a view: the cell's own bytes where they are that text already, otherwise
// written into scratch.
QByteArrayView rawTextView(const RowStore::Cell &cell, ColumnKind kind, Engine engine, QByteArray &scratch);

// Doubles as text. Display: as the engine's client shows them. Raw: the shortest text that reads
// back as the same double, in the engine's style (SQLite keeps ".0" on whole numbers, so a
// re-import stays REAL). NaN and the infinities as PostgreSQL writes them, on both engines.
enum class RealStyle { Display, Raw };
inline constexpr int RealTextCapacity = 40;
int formatReal(char *buffer, double value, Engine engine, RealStyle style);

// "\x" and two lowercase hex digits a byte.
void appendHex(QByteArray &out, const char *data, qsizetype size);
char *writeHex(char *p, const char *data, qsizetype size);

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(const char *data, qsizetype size);

} // namespace talvane
