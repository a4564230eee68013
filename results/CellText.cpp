/*
 * Turns a stored cell into text, in one form for the grid and another for copy and export. Both
 * switch on the cell's kind and share the number and hex formatting, but the display form is cut
 * to a length and takes a decimal point, while the raw form is complete. Raw text is written
 * through a bare pointer: rawTextBound gives the room needed, writeRawText fills it and returns
 * the end, and the append and view functions wrap that pair. The writers add no terminating zero,
 * so the returned length or end is what counts.
 */
#include "results/CellText.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace talvane {

namespace {

int copyLiteral(char *buffer, const char *text)
{
    const auto n = int(std::strlen(text));
    std::memcpy(buffer, text, std::size_t(n));
    return n;
}

// PostgreSQL's float8 output: the shortest digits that read back exact, in fixed notation for
// decimal exponents from -4 to 14 and as d.ddde±XX otherwise.
int postgresReal(char *buffer, double value)
{
    char *const end = buffer + RealTextCapacity;
    const auto scientific = std::to_chars(buffer, end, value, std::chars_format::scientific);
    // The scientific form is written first just to learn the exponent. from_chars takes a '-' but
    // no '+', so a plus is stepped over: "1.5e+20" gives 20 and "1e-05" gives -5.
    const char *e = std::find(buffer, scientific.ptr, 'e');
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), scientific.ptr, exponent);
    // So 1e14 comes out as "100000000000000" and 1e15 as "1e+15"; 0.0001 stays fixed and 0.00001
    // becomes "1e-05". The fixed form overwrites the scientific one in the same buffer.
    if (exponent < -4 || exponent >= 15)
        return int(scientific.ptr - buffer);
    return int(std::to_chars(buffer, end, value, std::chars_format::fixed).ptr - buffer);
}

// Adds ".0" to a whole mantissa: "2" -> "2.0", "1e+20" -> "1.0e+20".
int withPoint(char *buffer, int length)
{
    const char *e = std::find(buffer, buffer + length, 'e');
    if (std::find(buffer, buffer + length, '.') != buffer + length)
        return length;
    const int at = int(e - buffer);
    // Moves the exponent, if there is one, two places right; the ranges overlap, hence memmove.
    // For "1e+20" at is 1 and four bytes move; for "2" at equals the length and none do. The
    // buffer needs two spare bytes.
    std::memmove(buffer + at + 2, buffer + at, std::size_t(length - at));
    buffer[at] = '.';
    buffer[at + 1] = '0';
    return length + 2;
}

// A true cut says that the caller has already left out part of the value, so the "…" is added even
// if the text fits. The mark comes on top of maxChars.
QString cutToDisplay(QString text, qsizetype maxChars, bool cut)
{
    if (text.size() > maxChars) {
        // A cut between the halves of a surrogate pair would leave a broken character, so it moves
        // back by one.
        qsizetype at = maxChars;
        if (at > 0 && text.at(at - 1).isHighSurrogate())
            --at;
        text.truncate(at);
        cut = true;
    }
    if (cut)
        text.append(QChar(0x2026));
    return text;
}

} // namespace

bool isBoolText(const RowStore::Cell &cell, ColumnKind kind)
{
    return kind == ColumnKind::Bool && cell.size == 1 && (*cell.data == 't' || *cell.data == 'f');
}

int formatReal(char *buffer, double value, Engine engine, RealStyle style)
{
    // NaN and the infinities must be gone before postgresReal, which looks for an exponent in the
    // digits.
    if (std::isnan(value))
        return copyLiteral(buffer, "NaN");
    if (std::isinf(value))
        return copyLiteral(buffer, value > 0 ? "Infinity" : "-Infinity");
    if (engine == Engine::Postgres)
        return postgresReal(buffer, value);
    if (style == RealStyle::Display) {
        // The shell's printf drops the sign of a negative zero, which the raw text keeps: the
        // grid shows what an export writes.
        if (value == 0 && std::signbit(value))
            return copyLiteral(buffer, "-0.0");
        // The shell's own conversion, so that the grid and the shell agree to the digit.
        sqlite3_snprintf(RealTextCapacity, buffer, "%!.15g", value);
        return int(std::strlen(buffer));
    }
    return withPoint(buffer, postgresReal(buffer, value));
}

// Writes exactly 2 + 2 * size bytes; the caller provides the room.
char *writeHex(char *p, const char *data, qsizetype size)
{
    static const char digits[] = "0123456789abcdef";
    *p++ = '\\';
    *p++ = 'x';
    for (qsizetype i = 0; i < size; ++i) {
        // char may be signed, and shifting a negative value would index outside the digits. The
        // byte 0xAF gives "af".
        const auto byte = std::uint8_t(data[i]);
        *p++ = digits[byte >> 4];
        *p++ = digits[byte & 15];
    }
    return p;
}

void appendHex(QByteArray &out, const char *data, qsizetype size)
{
    const qsizetype start = out.size();
    out.resize(start + 2 + 2 * size);
    writeHex(out.data() + start, data, size);
}

bool isValidUtf8(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *end = p + size;
    while (p < end) {
        // Eight ASCII bytes at a time: the common case.
        if (end - p >= 8) {
            std::uint64_t block;
            std::memcpy(&block, p, 8);
            // The mask picks the top bit of each of the eight bytes; if none is set, all are
            // ASCII. memcpy is used because p need not be aligned.
            if (!(block & 0x8080808080808080ULL)) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        std::uint32_t cp = 0;
        // Lead bytes start at C2, since C0 and C1 could only begin overlong forms; 80 to BF are
        // continuation bytes and cannot start a character.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (p[i] & 0x3F);
        }
        // E0 80 80 decodes to 0, which is below 0x800 and so overlong. Two-byte forms need no
        // test, as C2 80 already gives 0x80. At the top, F4 90 80 80 gives 0x110000 and is refused
        // below.
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        p += length;
    }
    return true;
}

QString displayText(const RowStore::Cell &cell, ColumnKind kind, Engine engine, QChar decimalPoint, qsizetype maxChars)
{
    switch (cell.kind) {
    case RowStore::Kind::Null:
        return {};
    case RowStore::Kind::Int:
        return QString::number(cell.integer);
    case RowStore::Kind::Real: {
        char buffer[RealTextCapacity];
        QString text = QString::fromLatin1(buffer, formatReal(buffer, cell.real, engine, RealStyle::Display));
        if (decimalPoint != u'.')
            text.replace(u'.', decimalPoint);
        return text;
    }
    case RowStore::Kind::Blob: {
        // Two characters go to the prefix and two to each byte: with maxChars 10000, 4999 bytes
        // fill it exactly. A maxChars below 2 gives no bytes, and cutToDisplay then shortens the
        // prefix.
        const qsizetype shown = qMin(cell.size, qMax<qsizetype>(0, (maxChars - 2) / 2));
        QByteArray hex;
        appendHex(hex, cell.data, shown);
        return cutToDisplay(QString::fromLatin1(hex), maxChars, shown < cell.size);
    }
    case RowStore::Kind::Text:
        break;
    }
    if (isBoolText(cell, kind))
        return *cell.data == 't' ? QStringLiteral("true") : QStringLiteral("false");
    // Four bytes at most per character: enough to fill maxChars without decoding a huge text.
    const qsizetype bytes = qMin(cell.size, maxChars * 4);
    // In well-formed text, a character split by the byte limit has at least maxChars whole ones
    // before it, so cutToDisplay removes its damaged remains.
    QString text = QString::fromUtf8(cell.data, bytes);
    if (kind == ColumnKind::Number && decimalPoint != u'.')
        text.replace(u'.', decimalPoint);
    return cutToDisplay(std::move(text), maxChars, bytes < cell.size);
}

qsizetype rawTextBound(const RowStore::Cell &cell)
{
    switch (cell.kind) {
    case RowStore::Kind::Null:
        return 0;
    case RowStore::Kind::Int:
        // The longest signed 64-bit value, "-9223372036854775808", has 20 characters. writeRawText
        // passes the same limit to to_chars.
        return 20;
    case RowStore::Kind::Real:
        return RealTextCapacity;
    case RowStore::Kind::Blob:
        return 2 + 2 * cell.size;
    case RowStore::Kind::Text:
        break;
    }
    // The column kind is not known here, so the minimum of 5 applies to every Text cell.
    return qMax<qsizetype>(cell.size, 5); // "false" for "f"
}

char *writeRawText(char *p, const RowStore::Cell &cell, ColumnKind kind, Engine engine)
{
    switch (cell.kind) {
    case RowStore::Kind::Null:
        return p;
    case RowStore::Kind::Int:
        return std::to_chars(p, p + 20, cell.integer).ptr;
    case RowStore::Kind::Real:
        return p + formatReal(p, cell.real, engine, RealStyle::Raw);
    case RowStore::Kind::Blob:
        return writeHex(p, cell.data, cell.size);
    case RowStore::Kind::Text:
        break;
    }
    if (isBoolText(cell, kind)) {
        const bool yes = *cell.data == 't';
        std::memcpy(p, yes ? "true" : "false", yes ? 4 : 5);
        return p + (yes ? 4 : 5);
    }
    // memcpy needs valid pointers even for zero bytes, and an empty cell may not have one.
    if (cell.size)
        std::memcpy(p, cell.data, std::size_t(cell.size));
    return p + cell.size;
}

void appendRawText(QByteArray &out, const RowStore::Cell &cell, ColumnKind kind, Engine engine)
{
    const qsizetype start = out.size();
    // Grown to the upper bound, filled, then shrunk to what was written. Nothing may resize out in
    // between, or end would point into the old buffer.
    out.resize(start + rawTextBound(cell));
    char *const end = writeRawText(out.data() + start, cell, kind, engine);
    out.resize(end - out.constData());
}

QByteArrayView rawTextView(const RowStore::Cell &cell, ColumnKind kind, Engine engine, QByteArray &scratch)
{
    // This view lives as long as the cell's bytes; the one below lasts until scratch is next
    // changed, so a caller reusing scratch must be done with the previous view.
    if (cell.kind == RowStore::Kind::Text && !isBoolText(cell, kind))
        return QByteArrayView(cell.data, cell.size);
    scratch.resize(0); // keeps its capacity
    appendRawText(scratch, cell, kind, engine);
    return scratch;
}

QByteArray rawText(const RowStore::Cell &cell, ColumnKind kind, Engine engine)
{
    QByteArray out;
    appendRawText(out, cell, kind, engine);
    return out;
}

} // namespace talvane
