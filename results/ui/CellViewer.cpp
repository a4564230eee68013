/*
 * Fills a dialog once, in its constructor, from one cell, and keeps two forms of the value: the
 * text on display and the string for the clipboard. For text they start from the same string; for
 * binary the display is a hex dump that may be cut short, while the clipboard string comes from
 * the whole value.
 */
#include "results/ui/CellViewer.h"
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "results/CellText.h"

namespace talvane {

CellViewer::CellViewer(const RowStore::Cell &cell, ColumnKind kind, Engine engine, const QString &columnName,
                       QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CellViewer"));
    setWindowTitle(columnName);
    // Closing destroys the dialog, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 420);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("CellViewerText"));
    m_text->setReadOnly(true);
    const bool binary = cell.kind == RowStore::Kind::Blob;
    const QByteArray raw = rawText(cell, kind, engine);
    m_copy = QString::fromUtf8(raw);
    if (binary) {
        m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
        // The byte array only borrows the cell's memory, which must stay valid until hexDump
        // returns; the resulting text owns its characters.
        m_text->setPlainText(hexDump(QByteArray::fromRawData(cell.data, cell.size)));
    } else {
        m_text->setPlainText(m_copy);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("CellViewerCopy"));
    // Reads the stored string, not the widget, so copying a binary value does not copy the dump.
    connect(copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_copy); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
}

QString CellViewer::shownText() const { return m_text->toPlainText(); }

QString CellViewer::hexDump(const QByteArray &bytes, qsizetype maxBytes)
{
    static const char digits[] = "0123456789abcdef";
    const qsizetype shown = qMin(bytes.size(), maxBytes);
    QByteArray out;
    out.reserve((shown / 16 + 1) * 78 + 100);
    for (qsizetype at = 0; at < shown; at += 16) {
        out.append(QByteArray::number(at, 16).rightJustified(8, '0'));
        out.append("  ");
        const qsizetype n = qMin<qsizetype>(16, shown - at);
        for (qsizetype i = 0; i < 16; ++i) {
            if (i == 8)
                out.append(' ');
            if (i < n) {
                // Unsigned, so that both halves index digits within 0 to 15; a negative char would
                // shift to a negative index.
                const auto byte = std::uint8_t(bytes[at + i]);
                out.append(digits[byte >> 4]).append(digits[byte & 15]).append(' ');
            } else {
                // Blanks keep the character column aligned on a short last line: with 20 bytes,
                // the second line has 4 values and 12 blanks.
                out.append("   ");
            }
        }
        out.append(" |");
        for (qsizetype i = 0; i < n; ++i) {
            const char c = bytes[at + i];
            // Anything outside printable ASCII becomes a dot, so each byte takes exactly one
            // column.
            out.append(c >= 0x20 && c < 0x7f ? c : '.');
        }
        out.append("|\n");
    }
    QString text = QString::fromLatin1(out);
    const QLocale locale;
    if (shown < bytes.size())
        text +=
            QStringLiteral("… %1 more bytes; Copy takes the whole value\n").arg(locale.toString(bytes.size() - shown));
    // The full size, even when the dump was cut; an empty value gives just this line.
    text += QStringLiteral("%1 bytes").arg(locale.toString(bytes.size()));
    return text;
}

} // namespace talvane
