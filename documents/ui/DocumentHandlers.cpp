/*
 * Handles New, Open, Save and start-up restore of a query document for TForm1: the query text, its
 * parameter table and its remark. Save writes them as three files with one base name, .sql, .csv
 * and .mr; Open and restore take the text from the file they are given and look for the other two
 * beside it. Open and Save record what was chosen in the settings, and New reads one entry back as
 * the name both dialogs propose.
 */
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include "app/SqlEditor.h"
#include "app/UntMain.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "documents/DocumentFiles.h"
#include "documents/MemoFile.h"
#include "documents/ParamFile.h"
#include "execution/ParamGrid.h"

using namespace talvane;

namespace {

// Holds the full path of the query file last opened or saved, not a folder.
const QString InitialDirKey = QStringLiteral("InitialDir");
const QString LastFileKey = QStringLiteral("LastFile");

// Through the editor's own cursor, so the replacement is one step of its undo history.
void replaceText(QPlainTextEdit *editor, const QString &text)
{
    QTextCursor cursor(editor->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    // The edit went through a separate cursor, so the editor's own one has to be moved to the top.
    editor->moveCursor(QTextCursor::Start);
}

// The editor's text with '\n' between lines; unlike toPlainText() it keeps no-break spaces.
QString editorText(const QPlainTextEdit *editor)
{
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// A missing .mr file empties the remark, while a missing .csv file leaves the table as it stands.
// A caller that must not keep the previous document's parameters clears the table first, as Open
// does.
void loadCompanions(TForm1 &form, const QString &documentName)
{
    const QString paramFile = documentName + QStringLiteral(".csv");
    if (QFileInfo::exists(paramFile))
        readParamFile(paramFile, form.paramGrid());
    const QString remarkFile = documentName + QStringLiteral(".mr");
    replaceText(form.MemoRemark, QFileInfo::exists(remarkFile) ? readMemoFile(remarkFile) : QString());
}

void recordDocument(const QString &chosen, const QString &sqlFile)
{
    WriteSetting(LastFileKey, QFileInfo(chosen).absoluteFilePath());
    WriteSetting(InitialDirKey, QFileInfo(sqlFile).absoluteFilePath());
}

} // namespace

void TForm1::MiNewClick()
{
    const QString proposed = ReadSetting(InitialDirKey, QString());
    replaceText(Memo1, QStringLiteral("Select\n  \nFrom\n  \nWhere\n  \n"));
    OpenDialog1.fileName = proposed;
    SaveDialog1.fileName = proposed;
    setWindowTitle(Title);
    ClearParamGrid();
}

void TForm1::Open1Click()
{
    OpenDialog1.fileName.clear();
    const std::optional<QString> chosen = ExecOpenDialog(this, OpenDialog1.fileName, OpenDialog1.filter);
    if (!chosen || chosen->isEmpty())
        return;
    OpenDialog1.fileName = *chosen;
    ClearParamGrid();
    recordDocument(*chosen, *chosen);
    // Read before touching the editor, so a file that fails leaves it as it was.
    replaceText(Memo1, readMemoFile(*chosen));
    loadCompanions(*this, documentBaseName(*chosen));
    FModified = false;
}

void TForm1::Save1Click()
{
    // The name in the open dialog wins; a cancelled Open has emptied it, and then the save dialog
    // keeps its own.
    if (!OpenDialog1.fileName.isEmpty())
        SaveDialog1.fileName = OpenDialog1.fileName;
    const std::optional<QString> chosen = ExecSaveDialog(this, SaveDialog1.fileName, SaveDialog1.filter);
    if (!chosen || chosen->isEmpty())
        return;
    SaveDialog1.fileName = *chosen;
    const QString document = documentBaseName(*chosen);
    const QString sqlFile = document + QStringLiteral(".sql");
    recordDocument(*chosen, sqlFile);
    writeMemoFile(sqlFile, editorText(Memo1));
    writeParamFile(document + QStringLiteral(".csv"), paramGrid());
    writeMemoFile(document + QStringLiteral(".mr"), editorText(MemoRemark));
}

void TForm1::RestoreLastDocument(const QString &documentName)
{
    // A folder or a missing file restores nothing.
    if (!QFileInfo(documentName).isFile())
        return;
    replaceText(Memo1, readMemoFile(documentName));
    loadCompanions(*this, documentBaseName(documentName));
}
