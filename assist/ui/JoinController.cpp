#include "assist/ui/JoinController.h"
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextCursor>
#include "assist/AssistTexts.h"
#include "client/Table.h"
#include "client/Worker.h"
#include "common/ui/Dialogs.h"

namespace talvane {

namespace {

// Field lists keep themselves sorted with the locale's collation, case-sensitive.
class FieldItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem &other) const override
    {
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }
};

// Captions of the selected items in list order, whatever order they were selected in.
QStringList selectedCaptions(const QListWidget *list)
{
    QStringList captions;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected())
            captions << list->item(row)->text();
    }
    return captions;
}

// The text as a new line after the last line, as a memo's line list adds one. The list does not
// count an empty last line, so where the text is empty or ends in a line break the line goes in
// there followed by a break; after a last line with text, a break goes first and none follows.
// The caret goes after it, so the new line comes into view.
void appendLine(QPlainTextEdit *editor, const QString &line)
{
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (cursor.block().text().isEmpty())
        cursor.insertText(line + u'\n');
    else
        cursor.insertText(u'\n' + line);
    cursor.endEditBlock();
    editor->setTextCursor(cursor);
    editor->ensureCursorVisible();
}

} // namespace

JoinController::JoinController(QPlainTextEdit *editor, Half left, Half right, QPushButton *joinButton, Table &table,
                               Worker &worker, QObject *parent)
    : QObject(parent),
      m_editor(editor),
      m_left(left),
      m_right(right),
      m_joinButton(joinButton),
      m_table(table),
      m_worker(worker)
{
    // A list of names the catalogue already holds, shared rather than made into an item per
    // table: twenty thousand tables cost the combos tens of milliseconds as items.
    for (const Half &side : {m_left, m_right})
        side.tables->setModel(new QStringListModel(side.tables));
}

void JoinController::setTables(const QStringList &names)
{
    ++m_probe[0];
    ++m_probe[1];
    for (const Half &side : {m_left, m_right}) {
        side.fields->clear();
        if (auto *list = qobject_cast<QStringListModel *>(side.tables->model()))
            list->setStringList(names);
        side.tables->setCurrentIndex(-1); // a combo that gets its first item selects it
    }
}

void JoinController::tableChange(Side side)
{
    const Half &h = half(side);
    m_table.close();
    m_table.setTableName(h.tables->currentText());
    // Each side keeps its own count: an answer for the table now chosen on one side stays wanted
    // while the other side asks for another.
    quint64 &current = m_probe[side == Side::Left ? 0 : 1];
    const quint64 probe = ++current;
    m_worker.call(
        this,
        [table = m_table](WorkerContext &) mutable {
            table.open();
            return table;
        },
        [this, list = h.fields, probe, &current](const Table &opened) {
            if (probe != current)
                return;
            m_table = opened;
            list->clear();
            for (const QString &field : m_table.fieldNames())
                list->addItem(new FieldItem(field));
        },
        [probe, &current](const Failure &failure) {
            // The list keeps its fields; the table stays closed with the new name.
            if (probe == current)
                showApplicationError(failure.message);
        });
}

void JoinController::fieldsDoubleClick(Side side)
{
    const Half &h = half(side);
    const QStringList selected = selectedCaptions(h.fields);
    if (selected.isEmpty())
        return;
    appendLine(m_editor, qualifiedFieldName(h.tables->currentText(), selected.first()));
}

void JoinController::addJoin()
{
    const QStringList left = selectedCaptions(m_left.fields);
    const QStringList right = selectedCaptions(m_right.fields);
    if (left.isEmpty() || right.isEmpty()) {
        ShowError(QStringLiteral("you must select fields from both tables"));
        return;
    }
    appendLine(m_editor,
               joinCondition(m_left.tables->currentText(), left.first(), m_right.tables->currentText(), right.first()));
}

void JoinController::dragOver(QObject *source, const QPoint &pos, bool &accept)
{
    if (qobject_cast<QListWidget *>(source))
        accept = true;
    // The caret follows the pointer and marks where a drop goes in.
    m_editor->setTextCursor(m_editor->cursorForPosition(pos));
}

void JoinController::dragDrop(QObject *source, const QPoint &)
{
    const Half *from = nullptr;
    for (const Half *h : {&m_left, &m_right}) {
        if (source && source == h->fields)
            from = h;
    }
    if (!from)
        return;
    const QString text = dropText(from->tables->currentText(), selectedCaptions(from->fields));
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    // The editor's own paste turns CR LF into one line break and keeps undo whole.
    m_editor->paste();
}

void JoinController::updateJoinButton()
{
    m_joinButton->setEnabled(m_left.fields->selectedItems().size() == 1 && m_right.fields->selectedItems().size() == 1);
}

} // namespace talvane
