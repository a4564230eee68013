#pragma once
#include <QAbstractItemView>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include "client/CatalogueReader.h"
#include "client/Table.h"
#include "client/Worker.h"
#include "common/DocumentState.h"
#include "common/ui/Dialogs.h"
#include "execution/Query.h"

class QAction;
class QComboBox;
class QDockWidget;
class QTreeView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTextEdit;
class QTreeWidget;
class QTimer;
class QWidget;

namespace talvane {
enum class CellEditor;
class ParamGridView;
class SqlEditor;
class CatalogueController;
class EditorController;
class FindBar;
class HistoryController;
class HistoryService;
class JournalController;
class ScriptRunner;
class DocumentController;
class JoinController;
class SchemaDockController;
class ParamGrid;
class ParamTableController;
class PlanController;
class ResultsController;
class RunController;
class StatementLog;
class ServerController;
class SourceController;
} // namespace talvane

// The main window: it builds the components, owns the feature controllers and wires them to the
// components; the described handlers are forwards to the controllers. Handlers may throw
// talvane::Error; what the user triggers runs through guard(), which shows an uncaught error the
// way the application does.
class TForm1 : public QMainWindow {
public:
    // Every component under its designer name, which is also its objectName().
    struct Ui {
        QTabWidget *PageControl1 = nullptr;
        QWidget *TabSheet1 = nullptr;
        QPlainTextEdit *Memo2 = nullptr;
        QWidget *TabSheet6 = nullptr;
        QTextEdit *RichEdit1 = nullptr;
        QWidget *TabSheet2 = nullptr;
        QGroupBox *GroupBox1 = nullptr;
        QComboBox *CBAlias = nullptr;
        QGroupBox *GroupBox2 = nullptr;
        talvane::SqlEditor *Memo1 = nullptr;
        talvane::FindBar *FindBar1 = nullptr; // under Memo1: Ctrl+F, Ctrl+H
        QSplitter *Splitter1 = nullptr;
        QWidget *Panel1 = nullptr;
        QPushButton *BtnRun = nullptr;
        QTabWidget *PageControl2 = nullptr;
        QWidget *TabSheet3 = nullptr;
        QLineEdit *EdtResultFilter = nullptr; // filters the rows shown, above DBGrid1
        QTableView *DBGrid1 = nullptr;
        QLabel *LblRowCount = nullptr;                  // what the statement did, under DBGrid1
        QLabel *LblStop = nullptr;                      // the Stop link beside it while a run or a fetch is on
        talvane::StatementLog *LogStatements = nullptr; // server messages and script lines, under them
        QWidget *TsParameters = nullptr;
        QWidget *Panel2 = nullptr;
        QPushButton *BtnRefresh = nullptr;
        QPushButton *BtnDeleteunUsedParam = nullptr;
        talvane::ParamGridView *AdvGridParam = nullptr;
        QWidget *TabSheet4 = nullptr;
        QWidget *Panel3 = nullptr;
        QPushButton *BtnUpdateSourceByJoin = nullptr;
        QSplitter *Splitter2 = nullptr;
        QWidget *Panel5 = nullptr;
        QWidget *Panel7 = nullptr;
        QComboBox *CBLeftTables = nullptr;
        QListWidget *LVLeftTableFields = nullptr;
        QWidget *Panel6 = nullptr;
        QWidget *Panel4 = nullptr;
        QComboBox *CBRightTables = nullptr;
        QListWidget *LVRightTableFields = nullptr;
        QWidget *TabSheet5 = nullptr;
        QComboBox *CBSourceLanguage = nullptr; // above MemoDelphiSource: the language of the source
        QPlainTextEdit *MemoDelphiSource = nullptr;
        QWidget *TabSheet7 = nullptr;
        QPlainTextEdit *MemoRemark = nullptr;
        QWidget *TsPlan = nullptr;              // "Plan", after the described pages
        QLabel *LblPlan = nullptr;              // what the plan took, "changes rolled back"
        QPushButton *BtnCopyPlanText = nullptr; // "Copy as text"
        QPushButton *BtnCopyPlanJson = nullptr; // "Copy as JSON"
        QTreeWidget *TvPlan = nullptr;          // the plan's nodes
        QStatusBar *StatusBar1 = nullptr;
        QLabel *StatusPanel0 = nullptr;      // panel 0 of StatusBar1
        QLabel *StatusTransaction = nullptr; // "in transaction", "transaction failed"

        QMenu *PopupMenu1 = nullptr;
        QDockWidget *DockSchema = nullptr;    // "Schema", left of the described page control
        QLineEdit *EdtSchemaFilter = nullptr; // "Filter", above the tree
        QTreeView *TVSchema = nullptr;        // the alias's schemas, tables, columns, keys
        QLabel *LblSchemaStatus = nullptr;    // a catalogue that could not be read, in one line
        QMenu *View1 = nullptr;               // "View", after File
        QAction *MiSchema = nullptr;          // "Schema", F8: shows or hides the dock
        QMenu *File1 = nullptr;
        QAction *MiNew = nullptr;
        QAction *Open1 = nullptr;
        QAction *Save1 = nullptr;
        QAction *MiExportResult = nullptr; // "Export result…"
        QAction *MiServer = nullptr;       // "Server…", after Save: the described items keep their order
        QAction *MiHistory = nullptr;      // "History…", Ctrl+R
        QAction *N1 = nullptr;
        QAction *Exit1 = nullptr;
        QAction *ActRun = nullptr;            // F5, F9, Ctrl+Return: the Run button's run
        QAction *ActRunStatement = nullptr;   // Ctrl+Shift+Return, Shift+F5: selection or statement
        QAction *ActRunScript = nullptr;      // Alt+X: every statement in turn
        QAction *ActExplain = nullptr;        // Ctrl+E: the plan of the selection or statement
        QAction *ActExplainAnalyze = nullptr; // Ctrl+Shift+E: the same, run and rolled back
        QAction *ActHistory = nullptr;        // Ctrl+R: the history window, as MiHistory
        QTimer *Timer1 = nullptr;
        talvane::FileDialogState *OpenDialog1 = nullptr;
        talvane::FileDialogState *SaveDialog1 = nullptr;

        talvane::CatalogueReader *ffSession1 = nullptr;
        talvane::Query *ffQuery1 = nullptr;
        talvane::Table *ffTable1 = nullptr;
    };

    static const QString Title; // "FlashFiler - Talvane v 0.2"

    explicit TForm1(QWidget *parent = nullptr); // builds the layout, then runs FormCreate
    ~TForm1() override;

    const Ui &ui = m_ui;

    // FModified: the document may hold unsaved changes.
    bool isModified() const { return m_document.isModified(); }
    void setModified(bool modified) { m_document.setModified(modified); }

    talvane::ParamGrid &paramGrid() const; // the cells behind AdvGridParam

    // Runs fn; an Error that escapes is shown by showApplicationError. Returns false when it threw.
    bool guard(const std::function<void()> &fn);

    // Database work is on its way (start-up, a catalogue, a run, a batch, a table probe): the
    // window answers when it comes.
    bool isWorking() const;
    bool isStarting() const { return m_starting; }

    // --- Application shell
    // Steps 3 and 6 run on the worker and the steps after each wait for it, with the window on
    // screen; the editor stays read-only until the sequence has ended.
    void FormCreate();
    void FormClose(); // may throw (a failed Save abandons the close)
    void Exit1Click();
    void MiServerClick();  // the "Server Selection" dialog; a server chosen: step 3 again
    void MiHistoryClick(); // the history window

    // --- Documents
    void MiNewClick();
    void Open1Click();
    void Save1Click();
    void restoreLastDocument(const QString &documentName); // start-up step 5

    // --- Catalogue and completion menu
    void CBAliasChange();
    void SchemaMenuItemClick(QObject *sender);
    void Memo1KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void Timer1Timer();
    QPoint caretScreenPos() const;

    // --- Join builder
    void CBLeftTablesChange();
    void CBRightTablesChange();
    void LVLeftTableFieldsDblClick();
    void LVRightTableFieldsDblClick();
    void BtnUpdateSourceByJoinClick();
    void Memo1DragOver(QObject *source, const QPoint &pos, bool &accept);
    void Memo1DragDrop(QObject *source, const QPoint &pos);

    // --- Execution
    void BtnRunClick();
    void ActRunStatementExecute();
    void ActRunScriptExecute();
    void ActExplainExecute();
    void ActExplainAnalyzeExecute();
    void AdvGridParamGetEditorType(int aCol, int aRow, talvane::CellEditor &aEditor);
    void BtnRefreshClick();
    void BtnDeleteunUsedParamClick();
    void RefreshQueryParams();
    void ClearParamGrid();
    void BuildDelphiSource();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void createControllers();
    void connectHandlers();
    void showDocumentName(const QString &documentName); // in the caption
    void startupListAliases();                          // step 3
    void startupAfterAliases();                         // steps 4 to 6
    void endStartup(const std::optional<QString> &failure);
    void holdForStartup(bool hold);
    void runningChanged(bool running);
    void applyTextColours(); // the source page and the placeholders, readable on either palette

    // The non-visual components ui points at.
    talvane::Worker m_worker; // every database request goes through it
    talvane::CatalogueReader m_session;
    talvane::Query m_query{m_worker};
    talvane::Table m_table;
    talvane::FileDialogState m_openDialog;
    talvane::FileDialogState m_saveDialog;
    talvane::DocumentState m_document;
    Ui m_ui;
    bool m_starting = false;
    QAbstractItemView::EditTriggers m_paramEditTriggers; // the parameter table's, outside start-up
    bool m_closeWhenStopped = false;                     // a close asked for during a run waits for its end

    // Its thread writes what the controllers handed over before it ends.
    std::unique_ptr<talvane::HistoryService> m_historyStore;

    // Declared after what they use, so they go first.
    std::unique_ptr<talvane::DocumentController> m_documents;
    std::unique_ptr<talvane::CatalogueController> m_catalogue;
    std::unique_ptr<talvane::JoinController> m_join;
    std::unique_ptr<talvane::SchemaDockController> m_schema;
    std::unique_ptr<talvane::ParamTableController> m_params;
    std::unique_ptr<talvane::SourceController> m_source; // before the runner, which writes to it
    std::unique_ptr<talvane::RunController> m_runner;
    std::unique_ptr<talvane::ResultsController> m_results;
    std::unique_ptr<talvane::ServerController> m_server;
    std::unique_ptr<talvane::EditorController> m_editor;
    std::unique_ptr<talvane::ScriptRunner> m_scriptRunner;
    std::unique_ptr<talvane::PlanController> m_plan;
    std::unique_ptr<talvane::JournalController> m_journal;
    std::unique_ptr<talvane::HistoryController> m_history;
};
