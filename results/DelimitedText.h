#pragma once
#include <QByteArray>

namespace talvane {

// A field of a delimited line (CSV, TSV) as spreadsheets and RFC 4180 readers take it back: in
// double quotes with its quotes doubled when it holds the delimiter, a quote, CR or LF; as it
// stands otherwise. quoteEmpty writes an empty text as "" so that it reads apart from a NULL,
// which is written as nothing.
void appendDelimitedField(QByteArray &out, const char *data, qsizetype size, char delimiter, bool quoteEmpty = false);
// The same written at p, which has room for delimitedFieldBound(size) bytes; returns the end.
inline qsizetype delimitedFieldBound(qsizetype size) { return 2 * size + 2; }
char *writeDelimitedField(char *p, const char *data, qsizetype size, char delimiter, bool quoteEmpty = false);

} // namespace talvane
