#pragma once
#include <QObject>
#include <QString>
#include "documents/DocumentFiles.h"

class QPlainTextEdit;
class QWidget;

namespace talvane {

class DocumentState;
class ParamGrid;
struct FileDialogState;

// The query document: New, Open and Save of the SQL text with its parameter table and remark,
// and the document restored at start-up.
class DocumentController : public QObject {
    Q_OBJECT
public:
    DocumentController(QWidget *dialogParent, QPlainTextEdit *editor, QPlainTextEdit *remark, ParamGrid &params,
                       FileDialogState &openDialog, FileDialogState &saveDialog, DocumentState &document,
                       QObject *parent = nullptr);

    // The document recorded by the last Open or Save.
    static QString storedDocumentName();

    void newDocument();
    void open();
    bool save();                               // false when the dialog was cancelled
    void restore(const QString &documentName); // nothing when it names no file
    bool saveIfModified();                     // as the window closes; false: not saved

signals:
    // Before the parameter table is written or replaced.
    void paramsWanted();
    // New and Open start from an emptied parameter table.
    void paramTableClearRequested();
    // New shows the plain title.
    void captionReset();
    // The editor's text is about to be replaced by `cause` ("New", "Open"): text not saved may
    // go elsewhere first.
    void textReplacing(const QString &cause);
    // The document now matches its files, or is new.
    void settled();

private:
    void loadCompanions(const QString &documentName);

    QWidget *m_dialogParent;
    QPlainTextEdit *m_editor;
    QPlainTextEdit *m_remark;
    ParamGrid &m_params;
    FileDialogState &m_openDialog;
    FileDialogState &m_saveDialog;
    DocumentState &m_document;
    // The encodings the open document's files were read in, for Save.
    DocumentEncodings m_encodings;
};

} // namespace talvane
