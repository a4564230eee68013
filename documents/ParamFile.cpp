#include "documents/ParamFile.h"
#include <QList>
#include <QStringList>
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "documents/DocumentFiles.h"
#include "execution/ParamGrid.h"

namespace talvane {

namespace {

constexpr QChar Quote = u'"';
constexpr QChar Candidates[] = {u',', u';', u'#', u'\t', u'|'};
constexpr QChar EndOfFile = QChar(26);
const QString TooLargeMessage = QStringLiteral("The parameter file exceeds the parameter table's capacity");

bool isCandidate(QChar c)
{
    for (QChar d : Candidates)
        if (c == d)
            return true;
    return false;
}

// Where the quoted field opened at `open` closes: a quote not followed by another ("" stands for
// one quote inside). Failing that, a quote ending the line closes it. -1 when nothing closes it.
qsizetype closingQuote(QStringView line, qsizetype open)
{
    const qsizetype n = line.size();
    for (qsizetype i = open + 1; i < n; ++i) {
        if (line[i] != Quote)
            continue;
        if (i + 1 < n && line[i + 1] == Quote) {
            ++i;
            continue;
        }
        return i;
    }
    if (n - 1 > open && line[n - 1] == Quote)
        return n - 1;
    return -1;
}

QString unescapePairs(QStringView inner)
{
    QString out;
    out.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        out += inner[i];
        if (inner[i] == Quote && i + 1 < inner.size() && inner[i + 1] == Quote)
            ++i;
    }
    return out;
}

// A line's last field: a whole quoted field is unescaped; anything else loses one quote at each
// end and has its runs of quotes reduced to one, as older files expect.
QString lastField(QStringView rest)
{
    if (rest.front() == Quote && closingQuote(rest, 0) == rest.size() - 1)
        return unescapePairs(rest.sliced(1, rest.size() - 2));
    if (rest.startsWith(Quote))
        rest = rest.sliced(1);
    if (rest.endsWith(Quote))
        rest = rest.chopped(1);
    QString out;
    out.reserve(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (rest[i] != Quote || i == 0 || rest[i - 1] != Quote)
            out += rest[i];
    return out;
}

QString stored(QString field)
{
    field.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return field;
}

// Positions inside double-quoted fields: a quote at the line's start or after any candidate
// delimiter opens one.
QList<bool> quotedMask(QStringView line)
{
    QList<bool> mask(line.size(), false);
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != Quote || (i > 0 && !isCandidate(line[i - 1])))
            continue;
        const qsizetype k = closingQuote(line, i);
        if (k < 0)
            continue;
        for (qsizetype j = i; j <= k; ++j)
            mask[j] = true;
        i = k;
    }
    return mask;
}

int countDelimiter(QStringView line, const QList<bool> &mask, QChar c)
{
    int count = 0;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (line[i] != c || mask[i])
            continue;
        const bool last = i == n - 1;
        const bool doubled = (i > 0 && line[i - 1] == c) || (!last && line[i + 1] == c);
        if (last || !doubled)
            ++count;
    }
    return count;
}

[[noreturn]] void tooLarge() { throw Error(TooLargeMessage); }

QStringList splitLine(QStringView line, QChar delimiter, qint64 maxFields)
{
    QStringList fields;
    if (delimiter.isNull()) {
        if (!line.isEmpty())
            fields << stored(lastField(line));
        return fields;
    }
    qsizetype pos = 0;
    for (;;) {
        const qsizetype next = line.indexOf(delimiter, pos);
        if (next < 0)
            break;
        if (fields.size() >= maxFields)
            tooLarge();
        if (line[pos] == Quote) {
            const qsizetype close = closingQuote(line, pos);
            if (close >= 0) {
                fields << stored(unescapePairs(line.sliced(pos + 1, close - pos - 1)));
                // What stands between the closing quote and the next delimiter is dropped.
                const qsizetype after = line.indexOf(delimiter, close + 1);
                pos = after < 0 ? close + 1 : after + 1;
            } else {
                fields << QString();
                pos = next + 1;
            }
        } else {
            fields << stored(line.sliced(pos, next - pos).toString());
            pos = next + 1;
        }
    }
    if (pos < line.size())
        fields << stored(lastField(line.sliced(pos)));
    return fields;
}

// A line ends at CR (an LF right after it belongs to the end); a lone LF stays in the line.
template <typename Fn>
void forEachLine(QStringView text, Fn &&fn)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r')
            continue;
        fn(text.sliced(start, i - start));
        if (i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        fn(text.sliced(start));
}

QString fieldText(const QString &cell, bool quoteDelimiters)
{
    if (cell.isEmpty())
        return QStringLiteral("\"\"");
    bool quote = false;
    for (QChar c : cell) {
        if (c == u',' || c == Quote || c == u'\r' || c == u'\n' || (quoteDelimiters && isCandidate(c))) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return cell;
    QString t = cell;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1String("\""), QLatin1String("\"\""));
    return Quote + t + Quote;
}

QString formatRow(const ParamGrid &grid, int row, bool quoteDelimiters)
{
    QString line;
    for (int col = 0; col < grid.cols(); ++col) {
        if (col > 0)
            line += u',';
        line += fieldText(grid.cell(col, row), quoteDelimiters);
    }
    return line;
}

} // namespace

QChar detectParamDelimiter(QStringView firstLine, QStringView secondLine)
{
    const QList<bool> firstMask = quotedMask(firstLine);
    const QList<bool> secondMask = quotedMask(secondLine);
    QChar chosen;
    int best = 0;
    for (QChar c : Candidates) {
        const int a = countDelimiter(firstLine, firstMask, c);
        if (a > best && a == countDelimiter(secondLine, secondMask, c)) {
            best = a;
            chosen = c;
        }
    }
    return chosen;
}

QByteArray formatParamFile(const ParamGrid &grid, TextEncoding encoding, TextEncoding *used)
{
    QStringList lines;
    lines.reserve(grid.rows());
    for (int row = 0; row < grid.rows(); ++row)
        lines << formatRow(grid, row, false);
    // A header full of another candidate delimiter would make a reader split on that one: quote
    // such cells in the two lines the reader looks at.
    if (lines.size() >= 2 && detectParamDelimiter(lines[0], lines[1]) != u',') {
        lines[0] = formatRow(grid, 0, true);
        lines[1] = formatRow(grid, 1, true);
    }
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return encodeText(text, encoding, used);
}

void parseParamFile(const QByteArray &bytes, ParamGrid &grid, TextEncoding *encoding)
{
    if (bytes.size() > ParamFileMaxBytes)
        tooLarge();
    // A leading byte-order mark stays a character of the first cell, so nothing is lost.
    DecodedText decoded = decodeText(bytes);
    QString text = std::move(decoded.text);
    if (const qsizetype end = text.indexOf(EndOfFile); end >= 0)
        text.truncate(end);

    qint64 lineCount = 0;
    forEachLine(text, [&](QStringView) { ++lineCount; });
    const qint64 rows = std::max<qint64>(lineCount, 1);
    if (rows * grid.cols() > ParamFileMaxCells)
        tooLarge();

    QList<QStringView> lines;
    lines.reserve(lineCount);
    forEachLine(text, [&](QStringView line) { lines << line; });

    // One line: the writer's comma; there is no second line to compare with.
    QChar delimiter = u',';
    if (lines.size() >= 2)
        delimiter = detectParamDelimiter(lines[0], lines[1]);

    QList<QStringList> fields;
    fields.reserve(lines.size());
    qint64 cols = grid.cols();
    for (QStringView line : lines) {
        fields << splitLine(line, delimiter, ParamFileMaxCells / rows);
        cols = std::max<qint64>(cols, fields.back().size());
        if (rows * cols > ParamFileMaxCells)
            tooLarge();
    }

    grid.fill(std::move(fields), int(rows), int(cols));
    if (encoding)
        *encoding = decoded.encoding;
}

TextEncoding writeParamFile(const QString &path, const ParamGrid &grid, TextEncoding encoding)
{
    TextEncoding used = TextEncoding::Utf8;
    if (!writeFileAtomically(path, formatParamFile(grid, encoding, &used)))
        throw Error(QStringLiteral("Cannot create file %1").arg(path));
    return used;
}

void readParamFile(const QString &path, ParamGrid &grid, TextEncoding *encoding)
{
    const QByteArray bytes = readFileBounded(path, ParamFileMaxBytes, TooLargeMessage);
    parseParamFile(bytes, grid, encoding);
}

} // namespace talvane
