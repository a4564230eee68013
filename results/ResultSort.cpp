#include "results/ResultSort.h"
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include "results/DateTimeText.h"

namespace talvane {

namespace {

// An unsigned key that orders as the double does; NaN after everything (as PostgreSQL has it).
std::uint64_t doubleKey(double d)
{
    if (std::isnan(d))
        return ~std::uint64_t(0);
    if (d == 0)
        d = 0; // -0 is 0
    const auto bits = std::bit_cast<std::uint64_t>(d);
    return bits & (std::uint64_t(1) << 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

std::uint64_t signedKey(qint64 v) { return std::uint64_t(v) ^ (std::uint64_t(1) << 63); }

// The first eight bytes, big-endian, zero-padded: compares as memcmp does over them.
std::uint64_t prefixKey(const char *data, qsizetype size)
{
    unsigned char bytes[8] = {};
    std::memcpy(bytes, data, std::size_t(std::min<qsizetype>(size, 8)));
    std::uint64_t key = 0;
    for (unsigned char b : bytes)
        key = key << 8 | b;
    return key;
}

// A decimal text as sign, digits without leading or trailing zeros, and the exponent of the
// first digit, so that two texts compare exactly whatever their length.
struct Decimal {
    int sign = 0; // -1, 0, 1; 2 for NaN (after everything)
    std::string digits;
    qint64 exponent = 0;
};

Decimal parseDecimal(const char *p, qsizetype n)
{
    Decimal d;
    if ((n == 3 && std::memcmp(p, "NaN", 3) == 0)) {
        d.sign = 2;
        return d;
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (p[i] == '-' || p[i] == '+'))
        negative = p[i++] == '-';
    qint64 pointAt = -1;
    qint64 position = 0; // digits seen, leading zeros included
    qint64 firstNonZero = -1;
    for (; i < n; ++i) {
        if (p[i] == '.') {
            pointAt = position;
        } else if (p[i] >= '0' && p[i] <= '9') {
            if (p[i] != '0' && firstNonZero < 0)
                firstNonZero = position;
            if (firstNonZero >= 0)
                d.digits.push_back(p[i]);
            ++position;
        } else {
            break;
        }
    }
    qint64 exponent = 0;
    if (i < n && (p[i] == 'e' || p[i] == 'E'))
        std::from_chars(p + i + 1 + (i + 1 < n && p[i + 1] == '+'), p + n, exponent);
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        return d; // zero
    d.sign = negative ? -1 : 1;
    const qint64 integerDigits = pointAt < 0 ? position : pointAt;
    d.exponent = integerDigits - firstNonZero + exponent;
    return d;
}

int compareDecimal(const Decimal &a, const Decimal &b)
{
    if (a.sign != b.sign)
        return a.sign < b.sign ? -1 : 1;
    if (a.sign == 0 || a.sign == 2)
        return 0;
    int magnitude = 0;
    if (a.exponent != b.exponent)
        magnitude = a.exponent < b.exponent ? -1 : 1;
    else
        magnitude = a.digits.compare(b.digits) < 0 ? -1 : a.digits == b.digits ? 0 : 1;
    return a.sign * magnitude;
}

Decimal decimalOf(const RowStore::Cell &cell)
{
    if (cell.kind == RowStore::Kind::Int) {
        char buffer[24];
        return parseDecimal(buffer, std::to_chars(buffer, buffer + sizeof buffer, cell.integer).ptr - buffer);
    }
    return parseDecimal(cell.data, cell.size);
}

// Exact order of two numbers whose keys tie.
int compareNumbers(const RowStore::Cell &a, const RowStore::Cell &b)
{
    using K = RowStore::Kind;
    if (a.kind == K::Int && b.kind == K::Int)
        return a.integer < b.integer ? -1 : a.integer > b.integer;
    if (a.kind == K::Real || b.kind == K::Real) {
        // long double holds every 64-bit integer and every double exactly.
        const auto value = [](const RowStore::Cell &c) -> long double {
            if (c.kind == K::Real)
                return c.real;
            if (c.kind == K::Int)
                return c.integer;
            return std::strtod(std::string(c.data, std::size_t(c.size)).c_str(), nullptr);
        };
        const long double x = value(a), y = value(b);
        return x < y ? -1 : x > y;
    }
    return compareDecimal(decimalOf(a), decimalOf(b));
}

struct NumberItem {
    std::uint64_t key;
    std::uint32_t row;
    std::uint32_t exact; // the key alone tells equal values
};

struct ChronoItem {
    std::uint64_t key;
    std::uint32_t row;
};

// The first sixteen bytes of the key sit in the item, so that most comparisons never reach the
// value itself (a read from anywhere in the store).
struct BytesItem {
    std::uint64_t head;
    std::uint64_t next;
    const char *data; // the value: text or binary
    std::uint32_t size;
    std::uint32_t row;
};

// In the size of a collated text's item: its key ended within the sixteen bytes held.
constexpr std::uint32_t KeyEnded = 0x80000000u;

BytesItem bytesItem(const char *data, qsizetype size, std::uint32_t row)
{
    return {prefixKey(data, size), size > 8 ? prefixKey(data + 8, size - 8) : 0, data, std::uint32_t(size), row};
}

// The locale's collation through ICU, the library Qt collates with. Empty for the C locale, whose
// order is the code points'.
class Collation {
public:
    explicit Collation(const QLocale &locale)
    {
        if (locale.language() == QLocale::C)
            return;
        UErrorCode status = U_ZERO_ERROR;
        m_collator = ucol_open(locale.bcp47Name().replace(u'-', u'_').toLatin1().constData(), &status);
        if (U_FAILURE(status) && m_collator) {
            ucol_close(m_collator);
            m_collator = nullptr;
        }
    }
    ~Collation()
    {
        if (m_collator)
            ucol_close(m_collator);
    }
    Collation(const Collation &) = delete;
    Collation &operator=(const Collation &) = delete;

    bool active() const { return m_collator != nullptr; }

    // The first sixteen bytes of a UTF-8 text's collation key (bytes that are not UTF-8 read as
    // U+FFFD), zero-padded; these bytes are the start of the whole key, and ICU makes them without
    // making the rest. Sizes up to 16 say the key ended there.
    std::uint32_t keyHead(const char *data, qsizetype size, std::uint8_t (&head)[16]) const
    {
        UCharIterator text;
        uiter_setUTF8(&text, data, int32_t(size));
        uint32_t state[2] = {0, 0};
        UErrorCode status = U_ZERO_ERROR;
        std::memset(head, 0, sizeof head);
        const int32_t length = ucol_nextSortKeyPart(m_collator, &text, state, head, int32_t(sizeof head), &status);
        return U_FAILURE(status) ? 0 : std::uint32_t(length);
    }

    int compare(const char *a, qsizetype aSize, const char *b, qsizetype bSize) const
    {
        UErrorCode status = U_ZERO_ERROR;
        return ucol_strcollUTF8(m_collator, a, int32_t(aSize), b, int32_t(bSize), &status);
    }

private:
    UCollator *m_collator = nullptr;
};

template <bool Descending>
void sortNumbers(std::vector<NumberItem> &items, const RowStore &store, int column)
{
    std::sort(items.begin(), items.end(), [&](const NumberItem &a, const NumberItem &b) {
        if (a.key != b.key)
            return Descending ? a.key > b.key : a.key < b.key;
        if (!(a.exact && b.exact)) {
            const int order = compareNumbers(store.cell(a.row, column), store.cell(b.row, column));
            if (order)
                return Descending ? order > 0 : order < 0;
        }
        return a.row < b.row;
    });
}

template <bool Descending>
void sortChrono(std::vector<ChronoItem> &items)
{
    std::sort(items.begin(), items.end(), [](const ChronoItem &a, const ChronoItem &b) {
        if (a.key != b.key)
            return Descending ? a.key > b.key : a.key < b.key;
        return a.row < b.row;
    });
}

// Equal first sixteen bytes: the rest of the bytes, then the length.
int compareBytesTail(const BytesItem &a, const BytesItem &b)
{
    const std::uint32_t common = std::min(a.size, b.size);
    if (common > 16)
        if (const int order = std::memcmp(a.data + 16, b.data + 16, common - 16))
            return order;
    return a.size == b.size ? 0 : a.size < b.size ? -1 : 1;
}

template <bool Descending, typename Tail>
void sortBytes(std::vector<BytesItem> &items, Tail tail)
{
    std::sort(items.begin(), items.end(), [&tail](const BytesItem &a, const BytesItem &b) {
        if (a.head != b.head)
            return Descending ? a.head > b.head : a.head < b.head;
        if (a.next != b.next)
            return Descending ? a.next > b.next : a.next < b.next;
        if (const int order = tail(a, b))
            return Descending ? order > 0 : order < 0;
        return a.row < b.row;
    });
}

bool isNumberColumn(ColumnKind kind) { return kind == ColumnKind::Number || kind == ColumnKind::Bool; }

bool isChronoColumn(ColumnKind kind)
{
    return kind == ColumnKind::Date || kind == ColumnKind::Time || kind == ColumnKind::DateTime
           || kind == ColumnKind::DateTimeTz;
}

// The key of a number written as text (PostgreSQL numeric, float4); false when it is none.
bool numberTextKey(const RowStore::Cell &cell, ColumnKind kind, NumberItem &item)
{
    const char *p = cell.data;
    const qsizetype n = cell.size;
    if (kind == ColumnKind::Bool) {
        if (n != 1 || (*p != 't' && *p != 'f'))
            return false;
        item.key = signedKey(*p == 't');
        item.exact = 1;
        return true;
    }
    if (n == 3 && std::memcmp(p, "NaN", 3) == 0) {
        item.key = doubleKey(std::nan(""));
        item.exact = 1;
        return true;
    }
    double value = 0;
    const char *start = p + (n > 0 && *p == '+');
    const bool infinite =
        (n == 8 && std::memcmp(p, "Infinity", 8) == 0) || (n == 9 && std::memcmp(p, "-Infinity", 9) == 0);
    if (infinite) {
        value = *p == '-' ? -HUGE_VAL : HUGE_VAL;
    } else {
        const auto [end, ec] = std::from_chars(start, p + n, value);
        if (end != p + n || (ec != std::errc() && ec != std::errc::result_out_of_range))
            return false;
    }
    item.key = doubleKey(value);
    // Up to 15 significant digits a double tells decimals apart; past that the text decides.
    int digits = 0;
    bool leading = true;
    for (qsizetype i = 0; i < n && p[i] != 'e' && p[i] != 'E'; ++i) {
        if (p[i] >= '1' && p[i] <= '9')
            leading = false;
        if (p[i] >= '0' && p[i] <= '9' && !leading)
            ++digits;
    }
    item.exact = infinite || digits <= 15;
    return true;
}

} // namespace

std::vector<std::uint32_t> sortedRows(const FetchedRows &rows, int column, Qt::SortOrder order, const QLocale &locale)
{
    if (!rows.store)
        return {};
    const RowStore &store = *rows.store;
    const qsizetype count = store.rowCount();
    const ColumnKind kind = column >= 0 && column < rows.columns.size() ? rows.columns[column].kind : ColumnKind::Plain;
    const bool descending = order == Qt::DescendingOrder;

    std::vector<std::uint32_t> nulls;
    std::vector<NumberItem> numbers;
    std::vector<ChronoItem> chrono;
    std::vector<BytesItem> texts;
    std::vector<BytesItem> blobs;
    Collation collation(locale);

    // Room for every row in the list the column's first value goes to: growing a list of
    // millions of items step by step costs more than the sort.
    for (qsizetype r = 0; r < count; ++r) {
        const RowStore::Cell cell = store.cell(r, column);
        if (cell.kind == RowStore::Kind::Null)
            continue;
        if (cell.kind == RowStore::Kind::Int || cell.kind == RowStore::Kind::Real || isNumberColumn(kind))
            numbers.reserve(std::size_t(count - r));
        else if (cell.kind == RowStore::Kind::Blob)
            blobs.reserve(std::size_t(count - r));
        else if (isChronoColumn(kind))
            chrono.reserve(std::size_t(count - r));
        else
            texts.reserve(std::size_t(count - r));
        break;
    }
    for (qsizetype r = 0; r < count; ++r) {
        const auto row = std::uint32_t(r);
        const RowStore::Cell cell = store.cell(r, column);
        switch (cell.kind) {
        case RowStore::Kind::Null:
            nulls.push_back(row);
            continue;
        case RowStore::Kind::Int: {
            const bool exact = cell.integer >= -(qint64(1) << 53) && cell.integer <= (qint64(1) << 53);
            numbers.push_back({doubleKey(double(cell.integer)), row, exact});
            continue;
        }
        case RowStore::Kind::Real:
            numbers.push_back({doubleKey(cell.real), row, 1});
            continue;
        case RowStore::Kind::Blob:
            blobs.push_back(bytesItem(cell.data, cell.size, row));
            continue;
        case RowStore::Kind::Text:
            break;
        }
        if (isNumberColumn(kind)) {
            NumberItem item{0, row, 0};
            if (numberTextKey(cell, kind, item)) {
                numbers.push_back(item);
                continue;
            }
        } else if (isChronoColumn(kind)) {
            if (const auto value = parseIsoDateTime(cell.data, cell.size)) {
                chrono.push_back({signedKey(chronologicalKey(*value)), row});
                continue;
            }
        }
        if (collation.active()) {
            std::uint8_t head[16];
            const std::uint32_t keySize = collation.keyHead(cell.data, cell.size, head);
            BytesItem item = bytesItem(reinterpret_cast<const char *>(head), 16, row);
            item.data = cell.data;
            item.size = std::uint32_t(cell.size) | (keySize < 16 ? KeyEnded : 0);
            texts.push_back(item);
        } else {
            texts.push_back(bytesItem(cell.data, cell.size, row));
        }
    }

    // Collated texts with equal key heads: equal when both keys ended within them, else ICU
    // compares the texts.
    const auto collated = [&collation](const BytesItem &a, const BytesItem &b) {
        if (a.size & b.size & KeyEnded)
            return 0;
        return collation.compare(a.data, a.size & ~KeyEnded, b.data, b.size & ~KeyEnded);
    };
    if (descending) {
        sortNumbers<true>(numbers, store, column);
        sortChrono<true>(chrono);
        if (collation.active())
            sortBytes<true>(texts, collated);
        else
            sortBytes<true>(texts, compareBytesTail);
        sortBytes<true>(blobs, compareBytesTail);
    } else {
        sortNumbers<false>(numbers, store, column);
        sortChrono<false>(chrono);
        if (collation.active())
            sortBytes<false>(texts, collated);
        else
            sortBytes<false>(texts, compareBytesTail);
        sortBytes<false>(blobs, compareBytesTail);
    }

    std::vector<std::uint32_t> result;
    result.reserve(std::size_t(count));
    result.insert(result.end(), nulls.begin(), nulls.end());
    const auto add = [&result](const auto &items) {
        for (const auto &item : items)
            result.push_back(item.row);
    };
    if (descending) {
        add(blobs);
        add(texts);
        add(chrono);
        add(numbers);
    } else {
        add(numbers);
        add(chrono);
        add(texts);
        add(blobs);
    }
    return result;
}

} // namespace talvane
