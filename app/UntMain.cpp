#include "app/UntMain.h"
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include "app/FormLayout.h"
#include "app/WindowPlacement.h"
#include "assist/SchemaChange.h"
#include "assist/ui/CatalogueController.h"
#include "assist/ui/EditorController.h"
#include "assist/ui/JoinController.h"
#include "assist/ui/SchemaDockController.h"
#include "client/Server.h"
#include "client/ui/LogOnDialog.h"
#include "client/ui/ServerController.h"
#include "common/Settings.h"
#include "common/ui/EditorTheme.h"
#include "common/ui/FindBar.h"
#include "common/ui/MemoEdit.h"
#include "common/ui/SqlEditor.h"
#include "documents/ui/DocumentController.h"
#include "execution/ParamGrid.h"
#include "execution/TextConversions.h"
#include "execution/ui/ParamGridView.h"
#include "execution/ui/ParamTableController.h"
#include "execution/ui/PlanController.h"
#include "execution/ui/RunController.h"
#include "execution/ui/ScriptRunner.h"
#include "execution/ui/SourceController.h"
#include "execution/ui/StatementLog.h"
#include "history/HistoryService.h"
#include "history/ui/HistoryController.h"
#include "history/ui/JournalController.h"
#include "results/ResultModel.h"
#include "results/ui/ResultGrid.h"
#include "results/ui/ResultsController.h"

using namespace talvane;

const QString TForm1::Title = QStringLiteral("FlashFiler - Talvane v 0.2");

namespace {

// Centred on the screen, but never starting above or left of its available area: with a large
// scale factor the window can be bigger than the screen, and its title bar must stay in reach.
void centreOnScreen(QMainWindow *w)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = w->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        w->move(frame.topLeft());
        clampToScreen(w);
    }
}

// Runs fn once the window has painted for the first time, or soon when it is not on screen to
// paint (not shown, or shown where it cannot be seen).
void afterFirstPaint(QWidget *window, const std::function<void()> &fn)
{
    QWindow *handle = window->windowHandle();
    if (!window->isVisible() || !handle || handle->isExposed()) {
        fn();
        return;
    }
    class ExposeWatch : public QObject {
    public:
        ExposeWatch(QWidget *window, std::function<void()> fn) : QObject(window), m_fn(std::move(fn))
        {
            QTimer::singleShot(500, this, [this] { fire(); });
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Queued: the expose paints the window first.
            if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
                QTimer::singleShot(0, this, [this] { fire(); });
            return false;
        }

    private:
        void fire()
        {
            if (std::exchange(m_fired, true))
                return;
            m_fn();
            deleteLater();
        }
        std::function<void()> m_fn;
        bool m_fired = false;
    };
    handle->installEventFilter(new ExposeWatch(window, fn));
}

} // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    preloadImagePlugins();
    buildLayout();
    m_paramEditTriggers = m_ui.AdvGridParam->editTriggers();
    createControllers();
    connectHandlers();
    if (!restoreWindowPlacement(this, m_ui.Splitter1, m_ui.Splitter2))
        centreOnScreen(this);
    // The client asks for user name and password through our dialog when the server wants them.
    QPointer<TForm1> self(this);
    Server::instance().setLogOnHandler(
        [self](const LogOnRequest &request) { return execLogOnDialog(self.data(), request); });
    applyTextColours();
    // A failing start-up step ends the sequence; the window still opens.
    FormCreate();
}

TForm1::~TForm1()
{
    // The grid must let go of the rows before the query goes away.
    m_ui.DBGrid1->setModel(nullptr);
}

ParamGrid &TForm1::paramGrid() const { return m_ui.AdvGridParam->grid(); }

bool TForm1::guard(const std::function<void()> &fn) { return runShowingErrors(fn); }

void TForm1::buildLayout()
{
    Ui &u = m_ui;
    u.ffSession1 = &m_session;
    u.ffQuery1 = &m_query;
    u.ffTable1 = &m_table;
    u.OpenDialog1 = &m_openDialog;
    u.SaveDialog1 = &m_saveDialog;

    buildFormLayout(*this, u);
}

void TForm1::createControllers()
{
    const Ui &u = m_ui;
    m_historyStore = std::make_unique<HistoryService>(appFolder(), HistoryService::maxEntriesInSettings(),
                                                      HistoryService::enabledInSettings());
    m_documents = std::make_unique<DocumentController>(this, u.Memo1, u.MemoRemark, paramGrid(), m_openDialog,
                                                       m_saveDialog, m_document);
    m_catalogue = std::make_unique<CatalogueController>(u.CBAlias, u.Memo1, u.PopupMenu1, u.StatusPanel0, m_session,
                                                        m_table, m_document, m_worker);
    m_join = std::make_unique<JoinController>(u.Memo1, JoinController::Half{u.CBLeftTables, u.LVLeftTableFields},
                                              JoinController::Half{u.CBRightTables, u.LVRightTableFields},
                                              u.BtnUpdateSourceByJoin, m_table, m_worker);
    m_params = std::make_unique<ParamTableController>(u.AdvGridParam, u.CBAlias, u.Memo1, m_query, m_document);
    m_source = std::make_unique<SourceController>(u.CBSourceLanguage, u.MemoDelphiSource);
    m_runner = std::make_unique<RunController>(RunController::Widgets{u.BtnRun, u.CBAlias, u.DBGrid1, u.LblRowCount,
                                                                      u.LblStop, u.LogStatements, u.StatusTransaction},
                                               paramGrid(), m_query, *m_source);
    connect(m_runner.get(), &RunController::runningChanged, this, [this](bool running) { runningChanged(running); });
    m_server = std::make_unique<ServerController>(this, m_worker);
    // A close asked for during a run goes on once the run has stopped.
    connect(m_runner.get(), &RunController::runningChanged, this, [this](bool running) {
        if (!running && std::exchange(m_closeWhenStopped, false))
            close();
    });
    m_results = std::make_unique<ResultsController>(
        ResultsController::Widgets{u.DBGrid1, u.LblRowCount, u.EdtResultFilter, u.MiExportResult}, m_query.model());
    m_editor = std::make_unique<EditorController>(u.Memo1, u.FindBar1, u.BtnRun);
    m_editor->setWindowShortcuts({u.ActRun, u.ActRunStatement, u.ActRunScript, u.ActExplain, u.ActExplainAnalyze});
    m_scriptRunner = std::make_unique<ScriptRunner>(*m_runner, *m_editor);
    m_plan = std::make_unique<PlanController>(
        PlanController::Widgets{u.PageControl2, u.TsPlan, u.TvPlan, u.LblPlan, u.BtnCopyPlanText, u.BtnCopyPlanJson},
        m_runner.get());

    // A value still being typed in the parameter table is part of what is run, saved or replaced.
    connect(m_documents.get(), &DocumentController::paramsWanted, m_params.get(), &ParamTableController::commitEditing);
    connect(m_runner.get(), &RunController::paramsWanted, m_params.get(), &ParamTableController::commitEditing);
    connect(m_documents.get(), &DocumentController::paramTableClearRequested, m_params.get(),
            [this] { ClearParamGrid(); });
    connect(m_documents.get(), &DocumentController::captionReset, this, [this] { showDocumentName({}); });
    connect(m_catalogue.get(), &CatalogueController::tablesListed, m_join.get(), &JoinController::setTables);
    connect(m_runner.get(), &RunController::runEnded, m_results.get(), [this](const RunOutcome &outcome) {
        if (outcome.result != RunOutcome::Result::Succeeded || outcome.explain)
            return;
        m_results->setRunTime(outcome.elapsedMs, m_query.reconnected() ? reconnectedText() : QString());
        // Rows to see come forward; otherwise the page the user chose stays.
        if (m_query.model()->columnCount() > 0)
            m_ui.PageControl2->setCurrentWidget(m_ui.TabSheet3);
    });
    connect(m_catalogue.get(), &CatalogueController::schemaRead, m_editor.get(), &EditorController::setSchema);

    m_schema = std::make_unique<SchemaDockController>(
        SchemaDockController::Widgets{u.DockSchema, u.EdtSchemaFilter, u.TVSchema, u.LblSchemaStatus}, u.Memo1,
        m_session, m_worker,
        SchemaDockController::Commands{[this] { m_catalogue->refresh(); }, [this] { m_scriptRunner->runStatement(); }});
    m_schema->restoreLayout(*this);
    connect(m_catalogue.get(), &CatalogueController::catalogueRead, m_schema.get(),
            &SchemaDockController::setCatalogue);
    connect(m_catalogue.get(), &CatalogueController::catalogueFailed, m_schema.get(),
            &SchemaDockController::showFailure);
    // A statement that changed the schema makes the catalogue stale; it is read again unasked,
    // once a script's run has ended rather than after each of its statements.
    const auto schemaChanged = std::make_shared<bool>(false);
    connect(m_runner.get(), &RunController::statementsRan, m_catalogue.get(),
            [schemaChanged](const QList<RanStatement> &ran) {
                for (const RanStatement &statement : ran)
                    *schemaChanged = *schemaChanged || changesSchema(statement.text);
            });
    connect(m_runner.get(), &RunController::runEnded, m_catalogue.get(),
            [this, schemaChanged](const RunOutcome &outcome) {
                if (std::exchange(*schemaChanged, false)
                    || (outcome.result == RunOutcome::Result::Succeeded && changesSchema(m_query.sql())))
                    m_catalogue->refresh();
            });
    m_journal = std::make_unique<JournalController>(JournalController::Widgets{u.Memo1, u.MemoRemark, this},
                                                    paramGrid(), m_document, *m_historyStore, appFolder());
    m_history =
        std::make_unique<HistoryController>(HistoryController::Widgets{this, u.Memo1, u.CBAlias, u.LogStatements},
                                            paramGrid(), *m_runner, *m_journal, *m_historyStore);
    connect(m_documents.get(), &DocumentController::textReplacing, m_history.get(),
            [this](const QString &cause) { m_history->recordDraft(cause); });
    connect(m_documents.get(), &DocumentController::settled, m_journal.get(), [this] { m_journal->settled(); });
}

// Each component's event reaches its described handler through guard.
void TForm1::connectHandlers()
{
    const Ui &u = m_ui;
    const auto on = [this](auto *sender, auto signal, QObject *receiver, void (TForm1::*handler)()) {
        connect(sender, signal, receiver, [this, handler] { guard([this, handler] { (this->*handler)(); }); });
    };
    on(u.MiNew, &QAction::triggered, m_documents.get(), &TForm1::MiNewClick);
    on(u.Open1, &QAction::triggered, m_documents.get(), &TForm1::Open1Click);
    on(u.Save1, &QAction::triggered, m_documents.get(), &TForm1::Save1Click);
    on(u.Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
    on(u.MiServer, &QAction::triggered, this, &TForm1::MiServerClick);
    on(u.MiHistory, &QAction::triggered, this, &TForm1::MiHistoryClick);
    on(u.ActHistory, &QAction::triggered, this, &TForm1::MiHistoryClick);
    on(u.CBAlias, &QComboBox::activated, m_catalogue.get(), &TForm1::CBAliasChange);
    // Typing is a change of the box too.
    connect(u.CBAlias->lineEdit(), &QLineEdit::textEdited, m_catalogue.get(), [this] {
        m_catalogue->typedAlias();
        guard([this] { CBAliasChange(); });
    });
    on(u.Timer1, &QTimer::timeout, m_catalogue.get(), &TForm1::Timer1Timer);
    on(u.CBLeftTables, &QComboBox::activated, m_join.get(), &TForm1::CBLeftTablesChange);
    on(u.CBRightTables, &QComboBox::activated, m_join.get(), &TForm1::CBRightTablesChange);
    on(u.LVLeftTableFields, &QAbstractItemView::doubleClicked, m_join.get(), &TForm1::LVLeftTableFieldsDblClick);
    on(u.LVRightTableFields, &QAbstractItemView::doubleClicked, m_join.get(), &TForm1::LVRightTableFieldsDblClick);
    on(u.BtnUpdateSourceByJoin, &QPushButton::clicked, m_join.get(), &TForm1::BtnUpdateSourceByJoinClick);
    on(u.BtnRun, &QPushButton::clicked, m_runner.get(), &TForm1::BtnRunClick);
    on(u.ActRun, &QAction::triggered, m_runner.get(), &TForm1::BtnRunClick);
    on(u.ActRunStatement, &QAction::triggered, m_runner.get(), &TForm1::ActRunStatementExecute);
    on(u.ActRunScript, &QAction::triggered, m_runner.get(), &TForm1::ActRunScriptExecute);
    on(u.ActExplain, &QAction::triggered, m_runner.get(), &TForm1::ActExplainExecute);
    on(u.ActExplainAnalyze, &QAction::triggered, m_runner.get(), &TForm1::ActExplainAnalyzeExecute);
    on(u.BtnRefresh, &QPushButton::clicked, m_params.get(), &TForm1::BtnRefreshClick);
    on(u.BtnDeleteunUsedParam, &QPushButton::clicked, m_params.get(), &TForm1::BtnDeleteunUsedParamClick);
    u.Memo1->keyDownHandler = [this](int key, Qt::KeyboardModifiers mods) { guard([&] { Memo1KeyDown(key, mods); }); };
    u.Memo1->contextMenuHandler = [this](const QPoint &globalPos) { m_catalogue->contextMenu(globalPos); };
    u.Memo1->dragOverHandler = [this](QObject *source, const QPoint &pos, bool &accept) {
        guard([&] { Memo1DragOver(source, pos, accept); });
    };
    u.Memo1->dragDropHandler = [this](QObject *source, const QPoint &pos) {
        guard([&] { Memo1DragDrop(source, pos); });
    };
    u.AdvGridParam->editorTypeHandler = [this](int col, int row, CellEditor &editor) {
        guard([&] { AdvGridParamGetEditorType(col, row, editor); });
    };
    // Esc stops a run or a fetch; otherwise it stays the editor's.
    auto *stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopKey->setEnabled(false);
    connect(stopKey, &QShortcut::activated, m_runner.get(), [this] { m_runner->stop(); });
    connect(m_runner.get(), &RunController::stoppableChanged, stopKey, &QShortcut::setEnabled);
    u.Timer1->start();
}

// The start-up sequence; the first step that fails ends it with its message. The steps that reach
// the server begin once the window is on screen.
void TForm1::FormCreate()
{
    m_starting = true;
    // A restored document must never overwrite what was typed meanwhile.
    holdForStartup(true);
    const bool done = guard([this] {
        m_document.setModified(false); // 1
        m_params->loadTypeList();      // 2
    });
    if (!done) {
        endStartup(std::nullopt);
        return;
    }
    QTimer::singleShot(0, this, [this] { afterFirstPaint(this, [this] { startupListAliases(); }); });
}

// A server that cannot be reached (or a Client.ini that does not read) is said as before; then the
// "Server Selection" dialog offers to choose another, and step 3 runs again with it.
void TForm1::startupListAliases()
{
    m_catalogue->listAliases([this] { startupAfterAliases(); }, // 3
                             [this](const QString &message) {
                                 showApplicationError(message);
                                 bool chosen = false;
                                 guard([&] { chosen = m_server->choose(message); });
                                 if (chosen)
                                     startupListAliases();
                                 else
                                     endStartup(std::nullopt);
                             });
}

void TForm1::startupAfterAliases()
{
    const bool sent = guard([this] {
        m_catalogue->selectStoredAlias(); // 4
        const QString document = DocumentController::storedDocumentName();
        restoreLastDocument(document); // 5
        m_catalogue->aliasChange(      // 6
            [this, document] {
                showDocumentName(document);       // 7
                m_openDialog.fileName = document; // 8
                endStartup(std::nullopt);
            },
            [this](const QString &message) { endStartup(message); });
    });
    if (!sent)
        endStartup(std::nullopt);
}

// failure: the message of a step that failed on the worker, shown as the application shows it.
void TForm1::endStartup(const std::optional<QString> &failure)
{
    if (failure)
        showApplicationError(*failure);
    m_starting = false;
    holdForStartup(false);
    // After the sequence and its messages: what an instance left unsaved when it ended badly.
    m_journal->offerLeftOver();
}

// What step 5 writes (the text, the parameter table, the remark) and what would replace it (New,
// Open, Save) waits while the sequence runs.
void TForm1::holdForStartup(bool hold)
{
    m_ui.Memo1->setReadOnly(hold);
    m_ui.MemoRemark->setReadOnly(hold);
    m_ui.AdvGridParam->setEditTriggers(hold ? QAbstractItemView::NoEditTriggers : m_paramEditTriggers);
    const bool running = m_runner && m_runner->isRunning();
    m_ui.MiNew->setEnabled(!hold && !running);
    m_ui.Open1->setEnabled(!hold && !running);
    m_ui.Save1->setEnabled(!hold);
}

// Commands that would touch the running query or its connection wait for the run's end.
void TForm1::runningChanged(bool running)
{
    for (QWidget *w : {static_cast<QWidget *>(m_ui.CBAlias), static_cast<QWidget *>(m_ui.BtnRefresh),
                       static_cast<QWidget *>(m_ui.BtnDeleteunUsedParam), static_cast<QWidget *>(m_ui.CBLeftTables),
                       static_cast<QWidget *>(m_ui.CBRightTables)})
        w->setEnabled(!running);
    m_ui.MiNew->setEnabled(!running && !m_starting);
    m_ui.MiServer->setEnabled(!running);
    m_ui.Open1->setEnabled(!running && !m_starting);
}

void TForm1::showDocumentName(const QString &documentName)
{
    setWindowTitle(documentName.isEmpty() ? Title : Title + QStringLiteral(" - ") + documentName);
}

void TForm1::FormClose() { m_documents->saveIfModified(); }

void TForm1::closeEvent(QCloseEvent *event)
{
    // A run in flight is stopped first; the close goes on when it has ended. Rows still being
    // fetched are not stopped: the result is let go and its statement completes.
    if (m_runner->isRunning()) {
        m_closeWhenStopped = true;
        m_runner->stop();
        event->ignore();
        return;
    }
    // An open transaction is committed or rolled back as the user says, never silently.
    if (m_query.transactionState() != talvane::TransactionState::None) {
        event->ignore();
        m_runner->settleTransaction([this] { close(); });
        return;
    }
    if (guard([this] { FormClose(); })) {
        m_schema->saveLayout();
        m_history->closing();
        // Where the window was is kept for the next start; a settings file that cannot be written
        // never keeps the window open.
        runShowingErrors([this] { saveWindowPlacement(this, m_ui.Splitter1, m_ui.Splitter2); }, [](const QString &) {});
        event->accept();
    } else
        event->ignore(); // a failed save keeps the window open
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyTextColours();
}

void TForm1::applyTextColours()
{
    const EditorTheme theme = EditorTheme::forPalette(palette());
    theme.applySourceText(m_ui.MemoDelphiSource);
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        if (!edit->placeholderText().isEmpty())
            theme.applyPlaceholder(edit, palette());
}

void TForm1::Exit1Click() { close(); }

void TForm1::MiHistoryClick() { m_history->showWindow(); }

void TForm1::MiServerClick()
{
    const std::optional<ServerChoice> chosen = m_server->ask();
    if (!chosen)
        return;
    // What the old server holds is settled there before anything reaches the new one.
    const auto use = [this, choice = *chosen] {
        if (guard([&] { m_server->apply(choice); }))
            m_catalogue->listAliases([] {}, [](const QString &message) { showApplicationError(message); });
    };
    if (m_server->changesServer(*chosen))
        m_runner->settleTransaction(use);
    else
        use();
}

// --- Documents
void TForm1::MiNewClick()
{
    m_runner->settleTransaction([this] { guard([this] { m_documents->newDocument(); }); });
}
void TForm1::Open1Click()
{
    m_runner->settleTransaction([this] { guard([this] { m_documents->open(); }); });
}
void TForm1::Save1Click() { m_documents->save(); }
void TForm1::restoreLastDocument(const QString &documentName) { m_documents->restore(documentName); }

// --- Catalogue and completion menu
void TForm1::CBAliasChange()
{
    m_ui.LogStatements->clearLog(); // the log belongs to the runs on one alias
    // A typed name selects no entry: only the setting changes, so there is nothing to settle.
    if (m_ui.CBAlias->currentIndex() < 0)
        return m_catalogue->aliasChange();
    m_runner->settleTransaction([this] { guard([this] { m_catalogue->aliasChange(); }); },
                                [this] { m_ui.CBAlias->setCurrentText(m_query.databaseName()); });
}
void TForm1::SchemaMenuItemClick(QObject *sender) { m_catalogue->insertMenuItem(sender); }
void TForm1::Memo1KeyDown(int key, Qt::KeyboardModifiers modifiers) { m_catalogue->keyDown(key, modifiers); }
QPoint TForm1::caretScreenPos() const { return m_catalogue->caretScreenPos(); }

// The caret position first, then the join button: the two duties of one tick in their order.
void TForm1::Timer1Timer()
{
    m_catalogue->showCaretPosition();
    m_join->updateJoinButton();
}

// --- Join builder
void TForm1::CBLeftTablesChange() { m_join->tableChange(JoinController::Side::Left); }
void TForm1::CBRightTablesChange() { m_join->tableChange(JoinController::Side::Right); }
void TForm1::LVLeftTableFieldsDblClick() { m_join->fieldsDoubleClick(JoinController::Side::Left); }
void TForm1::LVRightTableFieldsDblClick() { m_join->fieldsDoubleClick(JoinController::Side::Right); }
void TForm1::BtnUpdateSourceByJoinClick() { m_join->addJoin(); }
// The schema browser's tree is a drag source too; the join builder handles its own lists.
void TForm1::Memo1DragOver(QObject *source, const QPoint &pos, bool &accept)
{
    m_join->dragOver(source, pos, accept); // moves the caret with the pointer
    m_schema->dragOver(source, accept);
}
void TForm1::Memo1DragDrop(QObject *source, const QPoint &pos)
{
    if (!m_schema->dragDrop(source))
        m_join->dragDrop(source, pos);
}

// --- Execution
void TForm1::BtnRunClick() { m_scriptRunner->runAll(); }
void TForm1::ActRunStatementExecute() { m_scriptRunner->runStatement(); }
void TForm1::ActRunScriptExecute() { m_scriptRunner->runScript(); }
void TForm1::ActExplainExecute() { m_scriptRunner->explainStatement(false); }
void TForm1::ActExplainAnalyzeExecute() { m_scriptRunner->explainStatement(true); }

// A script is at work between its statements too.
bool TForm1::isWorking() const { return !m_worker.isIdle() || (m_scriptRunner && m_scriptRunner->isBusy()); }
void TForm1::BuildDelphiSource() { m_runner->writeDelphiSource(memoText(m_ui.Memo1)); }
void TForm1::AdvGridParamGetEditorType(int aCol, int aRow, CellEditor &aEditor)
{
    m_params->chooseEditor(aCol, aRow, aEditor);
}
void TForm1::BtnRefreshClick() { m_params->refresh(); }
void TForm1::BtnDeleteunUsedParamClick() { m_params->deleteUnused(); }
void TForm1::RefreshQueryParams() { m_params->listQueryParams(); }
void TForm1::ClearParamGrid() { m_params->emptyRows(); }
