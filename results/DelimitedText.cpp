/*
 * Writes one field of a delimited line and quotes it only where its bytes would break the line
 * apart. The appending form grows the array to the worst case, lets the pointer form write, then
 * cuts off what was not used.
 */
#include "results/DelimitedText.h"
#include <algorithm>
#include <cstring>

namespace talvane {

char *writeDelimitedField(char *p, const char *data, qsizetype size, char delimiter, bool quoteEmpty)
{
    const char *end = data + size;
    const bool quote = (size == 0 && quoteEmpty) || std::any_of(data, end, [delimiter](char c) {
                           return c == delimiter || c == '"' || c == '\n' || c == '\r';
                       });
    if (!quote) {
        // An empty field may come with a null pointer, which memcpy must not get even for zero
        // bytes.
        if (size)
            std::memcpy(p, data, std::size_t(size));
        return p + size;
    }
    *p++ = '"';
    for (const char *from = data; from < end; ++from) {
        *p++ = *from;
        if (*from == '"')
            *p++ = '"';
    }
    *p++ = '"';
    return p;
}

void appendDelimitedField(QByteArray &out, const char *data, qsizetype size, char delimiter, bool quoteEmpty)
{
    const qsizetype start = out.size();
    out.resize(start + delimitedFieldBound(size));
    char *const end = writeDelimitedField(out.data() + start, data, size, delimiter, quoteEmpty);
    out.resize(end - out.constData());
}

} // namespace talvane
