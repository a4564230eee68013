/*
 * Moves a document of three files (SQL text, parameter table and remark) between the disk and the
 * two editors and the grid. Signals mark the stages: textReplacing goes out before the SQL text is
 * replaced, and settled comes last. File errors leave as exceptions, so settled is not emitted
 * after a failure. m_encodings carries each file's encoding from loading to the next save.
 */
#include "documents/ui/DocumentController.h"
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include "common/DocumentState.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "common/ui/MemoEdit.h"
#include "documents/DocumentFiles.h"
#include "documents/MemoFile.h"
#include "documents/ParamFile.h"
#include "execution/ParamGrid.h"

namespace talvane {

namespace {

const QString InitialDirKey = QStringLiteral("InitialDir");
const QString LastFileKey = QStringLiteral("LastFile");

// Both paths are made absolute, so they do not depend on the working directory at the next start.
// InitialDir holds a file's path, which storedDocumentName returns and newDocument proposes.
void recordDocument(const QString &chosen, const QString &sqlFile)
{
    writeSetting(LastFileKey, QFileInfo(chosen).absoluteFilePath());
    writeSetting(InitialDirKey, QFileInfo(sqlFile).absoluteFilePath());
}

} // namespace

DocumentController::DocumentController(QWidget *dialogParent, QPlainTextEdit *editor, QPlainTextEdit *remark,
                                       ParamGrid &params, FileDialogState &openDialog, FileDialogState &saveDialog,
                                       DocumentState &document, QObject *parent)
    : QObject(parent),
      m_dialogParent(dialogParent),
      m_editor(editor),
      m_remark(remark),
      m_params(params),
      m_openDialog(openDialog),
      m_saveDialog(saveDialog),
      m_document(document)
{}

QString DocumentController::storedDocumentName() { return readSetting(InitialDirKey, QString()); }

void DocumentController::newDocument()
{
    emit paramsWanted();
    const QString proposed = storedDocumentName();
    emit textReplacing(QStringLiteral("New"));
    replaceMemoText(m_editor, QStringLiteral("Select\n  \nFrom\n  \nWhere\n  \n"));
    // Both dialogs get the name, since save() copies the open dialog's name over the save dialog's
    // whenever it is not empty.
    m_openDialog.fileName = proposed;
    m_saveDialog.fileName = proposed;
    emit captionReset();
    emit paramTableClearRequested();
    // Without this reset the new document would be saved in the encodings of the previous one.
    m_encodings = DocumentEncodings();
    emit settled();
}

void DocumentController::open()
{
    emit paramsWanted();
    // Cleared before the dialog runs, so after a cancelled open save() finds no name here and
    // proposes the save dialog's own.
    m_openDialog.fileName.clear();
    const std::optional<QString> chosen = execOpenDialog(m_dialogParent, m_openDialog.fileName, m_openDialog.filter);
    if (!chosen || chosen->isEmpty())
        return;
    m_openDialog.fileName = *chosen;
    emit textReplacing(QStringLiteral("Open"));
    emit paramTableClearRequested();
    recordDocument(*chosen, *chosen);
    // Read before touching the editor, so a file that fails leaves it as it was.
    replaceMemoText(m_editor, readMemoFile(*chosen, &m_encodings.sql));
    loadCompanions(documentBaseName(*chosen));
    // Reached only when the SQL file and its companions have loaded; a failed read throws before
    // it.
    m_document.setModified(false);
    emit settled();
}

bool DocumentController::save()
{
    emit paramsWanted();
    if (!m_openDialog.fileName.isEmpty())
        m_saveDialog.fileName = m_openDialog.fileName;
    const std::optional<QString> chosen = execSaveDialog(m_dialogParent, m_saveDialog.fileName, m_saveDialog.filter);
    if (!chosen || chosen->isEmpty())
        return false;
    m_saveDialog.fileName = *chosen;
    // Choosing "a.SQL" gives the base "a", so the files written are "a.sql", "a.csv" and "a.mr".
    const QString document = documentBaseName(*chosen);
    const QString sqlFile = document + QStringLiteral(".sql");
    // The settings store cannot hold a name with a line break, and such a name is no document
    // name anyone could type: refused before anything is written, naming the file.
    if (chosen->contains(u'\n') || chosen->contains(u'\r'))
        throw Error(QStringLiteral("Cannot create file %1").arg(sqlFile));
    recordDocument(*chosen, sqlFile);
    // Each file in the encoding it was read in (UTF-8 where its text no longer fits that one).
    m_encodings.sql = writeMemoFile(sqlFile, memoText(m_editor), m_encodings.sql);
    // The writer returns the encoding it used; keeping it means a file that fell back to UTF-8 is
    // written as UTF-8 next time too.
    m_encodings.params = writeParamFile(document + QStringLiteral(".csv"), m_params, m_encodings.params);
    m_encodings.remark = writeMemoFile(document + QStringLiteral(".mr"), memoText(m_remark), m_encodings.remark);
    emit settled();
    return true;
}

// Loads a document by name, without a dialog. Unlike open(), it records nothing in the settings,
// does not ask for the parameter table to be cleared and does not reset the modified state.
void DocumentController::restore(const QString &documentName)
{
    // A folder or a missing file restores nothing.
    if (!QFileInfo(documentName).isFile())
        return;
    emit textReplacing(QStringLiteral("Open"));
    replaceMemoText(m_editor, readMemoFile(documentName, &m_encodings.sql));
    loadCompanions(documentBaseName(documentName));
    emit settled();
}

// False covers both an unmodified document and a cancelled save dialog; a failed write throws
// instead.
bool DocumentController::saveIfModified()
{
    // Emitted before the modified test, so that changes its receivers make can still count; save()
    // emits it again.
    emit paramsWanted();
    return m_document.isModified() && save();
}

// A companion that does not exist is new, so UTF-8.
void DocumentController::loadCompanions(const QString &documentName)
{
    const QString paramFile = documentName + QStringLiteral(".csv");
    // Set before the existence test, because a missing file skips the read and would otherwise
    // keep the previous document's encoding.
    m_encodings.params = TextEncoding::Utf8;
    if (QFileInfo::exists(paramFile))
        readParamFile(paramFile, m_params, &m_encodings.params);
    const QString remarkFile = documentName + QStringLiteral(".mr");
    m_encodings.remark = TextEncoding::Utf8;
    // A missing remark file empties the remark, whereas a missing parameter file leaves the grid
    // untouched here.
    replaceMemoText(m_remark,
                    QFileInfo::exists(remarkFile) ? readMemoFile(remarkFile, &m_encodings.remark) : QString());
}

} // namespace talvane
