/*
 * Scans the tokens of a text and stops at the first statement that opens with a verb from a short
 * list.
 */
#include "assist/SchemaChange.h"
#include "assist/SqlTokenizer.h"

namespace talvane {

bool changesSchema(QStringView text)
{
    SqlTokenizer tokenizer(text);
    Token token;
    bool statementStart = true;
    while (tokenizer.next(token)) {
        if (token.kind == TokenKind::Comment)
            continue;
        if (token.kind == TokenKind::Semicolon) {
            statementStart = true;
            continue;
        }
        if (statementStart && (token.kind == TokenKind::Word || token.kind == TokenKind::Keyword)) {
            const QStringView word = text.mid(token.begin, token.end - token.begin);
            for (const char *verb : {"create", "alter", "drop", "comment", "rename"})
                if (word.compare(QLatin1String(verb), Qt::CaseInsensitive) == 0)
                    return true;
        }
        // Any other token ends the start of a statement: in "SELECT 1; DROP TABLE t" the DROP
        // counts because the semicolon set the flag again.
        statementStart = false;
    }
    return false;
}

} // namespace talvane
