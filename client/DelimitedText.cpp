/*
 * Appends one field to delimited text, putting quotes around it only if it holds the delimiter, a
 * double quote or a line break, or if it is empty and quoteEmpty asks for them.
 */
#include "client/DelimitedText.h"
#include <algorithm>

namespace talvane {

void appendDelimitedField(QByteArray &out, const char *data, qsizetype size, char delimiter, bool quoteEmpty)
{
    const char *end = data + size;
    const bool quote = (size == 0 && quoteEmpty) || std::any_of(data, end, [delimiter](char c) {
                           return c == delimiter || c == '"' || c == '\n' || c == '\r';
                       });
    if (!quote) {
        out.append(data, size);
        return;
    }
    out.append('"');
    for (const char *p = data; p < end;) {
        const char *q = std::find(p, end, '"');
        out.append(p, q - p);
        if (q == end)
            break;
        // An inner quote goes out doubled: a"b becomes "a""b".
        out.append("\"\"", 2);
        p = q + 1;
    }
    out.append('"');
}

} // namespace talvane
