// Feeds arbitrary text to the statement splitter, the tokenizer (whole and line by line) and the
// completion engine, and checks what the editor relies on: ranges that tile the text, semicolons
// only where they end a statement, the same tokens whichever way the text is fed, no hang.
#include <QStringDecoder>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "assist/CompletionEngine.h"
#include "assist/SqlTokenizer.h"
#include "assist/StatementSplitter.h"

using namespace talvane;

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

// The kind of every character (-1 outside tokens), from tokens that must move strictly forward.
void kindsOf(QStringView text, qsizetype offset, SqlTokenizer &tokenizer, std::vector<int> &kinds)
{
    Token t;
    qsizetype previousEnd = 0;
    while (tokenizer.next(t)) {
        check(t.begin >= previousEnd && t.end > t.begin && t.end <= text.size());
        for (qsizetype i = t.begin; i < t.end; ++i)
            kinds[std::size_t(offset + i)] = int(t.kind);
        previousEnd = t.end;
    }
}

void checkTokens(const QString &text)
{
    std::vector<int> whole(std::size_t(text.size()), -1);
    SqlTokenizer all(text);
    kindsOf(text, 0, all, whole);

    // Line by line, each line starting in the state the previous one ended in (kept as the int a
    // syntax highlighter stores).
    std::vector<int> lines(std::size_t(text.size()), -1);
    LexStateCodec codec;
    int stored = -1;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).mid(start, end - start);
        SqlTokenizer tokenizer(line, codec.decode(stored));
        kindsOf(line, start, tokenizer, lines);
        stored = codec.encode(tokenizer.state());
        check(codec.decode(stored) == tokenizer.state());
        start = end + 1;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'\n')
            check(whole[std::size_t(i)] == lines[std::size_t(i)]);
    }
}

void checkStatements(const QString &text, Engine engine)
{
    const QList<StatementRange> ranges = splitStatements(text, engine);
    check(!ranges.isEmpty());
    qsizetype expectedBegin = 0;
    for (qsizetype r = 0; r < ranges.size(); ++r) {
        const StatementRange &s = ranges[r];
        check(s.begin == expectedBegin);
        check(s.begin <= s.codeBegin && s.codeBegin <= s.codeEnd && s.codeEnd <= s.end && s.end <= text.size());
        const bool last = r == ranges.size() - 1;
        check(s.terminated == !last);
        if (s.terminated) {
            check(text.at(s.end) == u';');
            expectedBegin = s.end + 1;
        } else {
            check(s.end == text.size());
        }
    }
    // The statement at a caret is the one around it, or the one just before it.
    for (const qsizetype caret : {qsizetype(0), text.size() / 3, text.size() / 2, text.size()}) {
        const StatementRange at = statementAt(text, caret, engine);
        const qsizetype index = ranges.indexOf(at);
        check(index >= 0);
        const bool around = at.begin <= caret && caret <= at.end;
        const bool before =
            index + 1 < ranges.size() && ranges[index + 1].begin <= caret && caret <= ranges[index + 1].end;
        check(around || before);
        const StatementRange holding = statementContaining(text, caret, engine);
        check(ranges.contains(holding) && holding.begin <= caret && caret <= holding.end);
    }
}

void checkCompletion(const QString &text)
{
    static const CompletionEngine engine = [] {
        CompletionEngine e;
        e.setSchema({{QStringLiteral("customers"), {QStringLiteral("id"), QStringLiteral("name")}},
                     {QStringLiteral("sales.orders"), {QStringLiteral("id"), QStringLiteral("total")}}});
        return e;
    }();
    for (const qsizetype caret : {text.size() / 2, text.size()}) {
        const Completion c = engine.complete(text, caret, true);
        check(c.begin <= caret && caret <= c.end && c.end <= text.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // Text that is not valid UTF-8 is read as Latin-1, so no byte is dropped.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    checkTokens(text);
    checkStatements(text, Engine::Sqlite);
    checkStatements(text, Engine::Postgres);
    checkCompletion(text);
    return 0;
}
