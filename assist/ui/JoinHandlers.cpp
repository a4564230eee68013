#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QTextBlock>
#include <QTextCursor>
#include "app/SqlEditor.h"
#include "app/UntMain.h"
#include "assist/AssistTexts.h"
#include "common/ui/Dialogs.h"

using namespace talvane;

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

void fillFieldList(Table &table, const QString &tableName, QListWidget *list)
{
    table.close();
    table.setTableName(tableName);
    table.open();   // a failure leaves the list as it was
    list->clear();
    for (const QString &field : table.fieldNames())
        list->addItem(new FieldItem(field));
}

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

// The text as a new line after the last line, as a memo's line list adds one: a text ending in a
// line break keeps ending in one, and an empty editor gets just the line. The caret goes after it,
// so the new line comes into view.
void appendLine(QPlainTextEdit *editor, const QString &line)
{
    QTextDocument *document = editor->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (document->isEmpty())
        cursor.insertText(line);
    else if (cursor.block().text().isEmpty())
        cursor.insertText(line + u'\n');
    else
        cursor.insertText(u'\n' + line);
    cursor.endEditBlock();
    editor->setTextCursor(cursor);
    editor->ensureCursorVisible();
}

void appendFirstSelected(QPlainTextEdit *editor, const QComboBox *tables, const QListWidget *fields)
{
    const QStringList selected = selectedCaptions(fields);
    if (selected.isEmpty())
        return;
    appendLine(editor, QualifiedFieldName(tables->currentText(), selected.first()));
}

} // namespace

void TForm1::CBLeftTablesChange()
{
    fillFieldList(ffTable1, CBLeftTables->currentText(), LVLeftTableFields);
}

void TForm1::CBRightTablesChange()
{
    fillFieldList(ffTable1, CBRightTables->currentText(), LVRightTableFields);
}

void TForm1::LVLeftTableFieldsDblClick()
{
    appendFirstSelected(Memo1, CBLeftTables, LVLeftTableFields);
}

void TForm1::LVRightTableFieldsDblClick()
{
    appendFirstSelected(Memo1, CBRightTables, LVRightTableFields);
}

void TForm1::BtnUpdateSourceByJoinClick()
{
    const QStringList left = selectedCaptions(LVLeftTableFields);
    const QStringList right = selectedCaptions(LVRightTableFields);
    if (left.isEmpty() || right.isEmpty()) {
        ShowError(QStringLiteral("you must select fields from both tables"));
        return;
    }
    appendLine(Memo1, JoinCondition(CBLeftTables->currentText(), left.first(), CBRightTables->currentText(),
                                    right.first()));
}

void TForm1::Memo1DragOver(QObject *source, const QPoint &pos, bool &accept)
{
    if (qobject_cast<QListWidget *>(source))
        accept = true;
    // The caret follows the pointer and marks where a drop goes in.
    Memo1->setTextCursor(Memo1->cursorForPosition(pos));
}

void TForm1::Memo1DragDrop(QObject *source, const QPoint &)
{
    const auto *list = qobject_cast<const QListWidget *>(source);
    if (!list)
        return;
    QString table;
    if (list->objectName() == QLatin1String("LVLeftTableFields"))
        table = CBLeftTables->currentText();
    else if (list->objectName() == QLatin1String("LVRightTableFields"))
        table = CBRightTables->currentText();
    else
        return;
    const QString text = DropText(table, selectedCaptions(list));
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    // The editor's own paste turns CR LF into one line break and keeps undo whole.
    Memo1->paste();
}
