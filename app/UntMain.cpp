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
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include "app/HelpTexts.h"
#include "assist/ui/CatalogueController.h"
#include "assist/ui/EditorController.h"
#include "assist/ui/JoinController.h"
#include "client/Server.h"
#include "client/ui/LogOnDialog.h"
#include "client/ui/ResultGrid.h"
#include "client/ui/ResultsController.h"
#include "client/ui/ServerController.h"
#include "common/ui/FindBar.h"
#include "common/ui/MemoEdit.h"
#include "common/ui/SqlEditor.h"
#include "documents/ui/DocumentController.h"
#include "execution/ParamGrid.h"
#include "execution/TextConversions.h"
#include "execution/ui/ParamGridView.h"
#include "execution/ui/ParamTableController.h"
#include "execution/ui/RunCommands.h"
#include "execution/ui/RunController.h"
#include "execution/ui/StatementLog.h"

using namespace talvane;

const QString TForm1::Title = QStringLiteral("FlashFiler - Talvane v 0.2");

namespace {

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QWidget *panel(QWidget *parent, const char *name)
{
    auto *w = named(new QWidget(parent), name);
    return w;
}

// The nearest Debian offers to the classic 8-point dialog sans serif: Liberation Sans
// (fonts-liberation), then DejaVu Sans.
QFont sansFont(int pixelSize, bool bold = false)
{
    QFont f;
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// A selection that stays visible while the widget has no focus.
void keepSelectionVisible(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    w->setPalette(p);
}

// The child fills the page, without margins.
void fillWith(QWidget *page, QWidget *child)
{
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
}

// Centred on the screen, but never starting above or left of its available area: with a large
// scale factor the window can be bigger than the screen, and its title bar must stay in reach.
void centreOnScreen(QWidget *w)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        QRect frame = w->frameGeometry();
        frame.moveCenter(available.center());
        const auto clampInto = [](int start, int size, int areaStart, int areaSize) {
            return std::max(areaStart, std::min(start, areaStart + areaSize - size));
        };
        w->move(clampInto(frame.left(), frame.width(), available.left(), available.width()),
                clampInto(frame.top(), frame.height(), available.top(), available.height()));
    }
}

// The names and the combo's place of one half of the join page.
struct JoinHalfNames {
    const char *half;
    const char *top;
    const char *tables;
    QPoint tablesAt;
    const char *fields;
};

// One half of the join page: a strip on top holding the table combo, the field list below it.
QWidget *buildJoinHalf(QSplitter *splitter, const JoinHalfNames &names, QWidget *&top, QComboBox *&tables,
                       QListWidget *&fields)
{
    QWidget *half = panel(splitter, names.half);
    top = panel(half, names.top);
    top->setFixedHeight(33);
    tables = named(new QComboBox(top), names.tables);
    tables->setGeometry(QRect(names.tablesAt, QSize(145, 21)));
    fields = named(new QListWidget(half), names.fields);
    fields->setViewMode(QListView::ListMode);
    fields->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fields->setSortingEnabled(true);
    fields->setDragEnabled(true);
    fields->setDragDropMode(QAbstractItemView::DragOnly);
    fields->setToolTip(QStringLiteral("Double Click on Item will add it to the source\r\n"
                                      "If you selected multi-items you may drag & drop then direct to sql source"));
    keepSelectionVisible(fields);
    auto *l = new QVBoxLayout(half);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(top);
    l->addWidget(fields);
    return half;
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
    buildLayout();
    createControllers();
    connectHandlers();
    centreOnScreen(this);
    // The client asks for user name and password through our dialog when the server wants them.
    QPointer<TForm1> self(this);
    Server::instance().setLogOnHandler(
        [self](const LogOnRequest &request) { return execLogOnDialog(self.data(), request); });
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

    resize(633, 638);
    setWindowTitle(Title);
    setFont(sansFont(11));

    u.PageControl1 = named(new QTabWidget(this), "PageControl1");
    setCentralWidget(u.PageControl1);

    // Help
    u.TabSheet1 = panel(u.PageControl1, "TabSheet1");
    u.Memo2 = named(new QPlainTextEdit(u.TabSheet1), "Memo2");
    u.Memo2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    u.Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    u.Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    u.Memo2->setPlainText(helpText());
    fillWith(u.TabSheet1, u.Memo2);
    u.PageControl1->addTab(u.TabSheet1, QStringLiteral("Help"));

    // Whats new ?
    u.TabSheet6 = panel(u.PageControl1, "TabSheet6");
    u.RichEdit1 = named(new QTextEdit(u.TabSheet6), "RichEdit1");
    u.RichEdit1->setAcceptRichText(false);
    u.RichEdit1->setFont(sansFont(13));
    u.RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    u.RichEdit1->setPlainText(whatsNewText());
    fillWith(u.TabSheet6, u.RichEdit1);
    u.PageControl1->addTab(u.TabSheet6, QStringLiteral("Whats new ?"));

    // SQL
    u.TabSheet2 = panel(u.PageControl1, "TabSheet2");
    auto *sqlLayout = new QVBoxLayout(u.TabSheet2);
    sqlLayout->setContentsMargins(0, 0, 0, 0);
    sqlLayout->setSpacing(0);

    u.GroupBox1 = named(new QGroupBox(QStringLiteral("Choose Alias"), u.TabSheet2), "GroupBox1");
    u.GroupBox1->setFixedHeight(65);
    u.CBAlias = named(new QComboBox(u.GroupBox1), "CBAlias");
    u.CBAlias->setEditable(true);
    u.CBAlias->setInsertPolicy(QComboBox::NoInsert);
    u.CBAlias->setGeometry(224, 24, 145, 21);
    u.CBAlias->setEditText(QStringLiteral("Pick Alias"));
    sqlLayout->addWidget(u.GroupBox1);

    u.Splitter1 = named(new QSplitter(Qt::Vertical, u.TabSheet2), "Splitter1");
    u.Splitter1->setHandleWidth(3);
    u.Splitter1->setChildrenCollapsible(false);
    u.GroupBox2 = named(new QGroupBox(QStringLiteral("Sql - Query"), u.Splitter1), "GroupBox2");
    u.Memo1 = named(new SqlEditor(u.GroupBox2), "Memo1");
    u.Memo1->setFont(sansFont(13));
    {
        QPalette p = u.Memo1->palette();
        p.setColor(QPalette::Text, Qt::blue);
        u.Memo1->setPalette(p);
    }
    u.Memo1->setToolTip(QStringLiteral("Press Mouse Right Click or [Ctrl]+[Space]"));
    keepSelectionVisible(u.Memo1);
    u.Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    u.Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    u.Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    u.Memo1->setPlainText(QStringLiteral("Select\n\nFrom\n\nWhere"));
    u.FindBar1 = named(new FindBar(u.Memo1, u.GroupBox2), "FindBar1");
    {
        auto *l = new QVBoxLayout(u.GroupBox2);
        l->setContentsMargins(2, 2, 2, 2);
        l->setSpacing(2);
        l->addWidget(u.Memo1);
        l->addWidget(u.FindBar1);
    }

    auto *lower = panel(u.Splitter1, "LowerPart");
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    u.Panel1 = panel(lower, "Panel1");
    u.Panel1->setFixedHeight(40);
    u.BtnRun = named(new QPushButton(QStringLiteral("Run"), u.Panel1), "BtnRun");
    u.BtnRun->setFont(sansFont(16, true));
    // A speed button: a click leaves the keyboard with the editor, and Space or Enter typed next
    // goes into the text instead of running the query again.
    u.BtnRun->setFocusPolicy(Qt::NoFocus);
    {
        QPalette p = u.BtnRun->palette();
        p.setColor(QPalette::ButtonText, QColor(0x80, 0x00, 0x80));
        u.BtnRun->setPalette(p);
        auto *l = new QHBoxLayout(u.Panel1);
        l->setContentsMargins(4, 4, 4, 3);
        l->addWidget(u.BtnRun);
    }
    lowerLayout->addWidget(u.Panel1);

    u.PageControl2 = named(new QTabWidget(lower), "PageControl2");
    lowerLayout->addWidget(u.PageControl2);

    u.TabSheet3 = panel(u.PageControl2, "TabSheet3");
    u.EdtResultFilter = named(new QLineEdit(u.TabSheet3), "EdtResultFilter");
    u.DBGrid1 = named(new QTableView(u.TabSheet3), "DBGrid1");
    u.LblRowCount = named(new QLabel(u.TabSheet3), "LblRowCount");
    u.LblRowCount->setTextInteractionFlags(Qt::TextSelectableByMouse);
    u.LblStop = named(new QLabel(u.TabSheet3), "LblStop");
    u.LogStatements = named(new StatementLog(u.TabSheet3), "LogStatements");
    {
        auto *l = new QVBoxLayout(u.TabSheet3);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(u.EdtResultFilter);
        l->addWidget(u.DBGrid1);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(u.LblRowCount);
        row->addWidget(u.LblStop);
        row->addStretch(1);
        l->addLayout(row);
        l->addWidget(u.LogStatements);
    }
    u.PageControl2->addTab(u.TabSheet3, QStringLiteral("DataSert Result"));

    u.TsParameters = panel(u.PageControl2, "TsParameters");
    u.Panel2 = panel(u.TsParameters, "Panel2");
    u.Panel2->setFixedHeight(33);
    u.BtnRefresh = named(new QPushButton(QStringLiteral("Refresh"), u.Panel2), "BtnRefresh");
    u.BtnRefresh->setGeometry(113, 4, 85, 25);
    u.BtnDeleteunUsedParam =
        named(new QPushButton(QStringLiteral("Delete unused param"), u.Panel2), "BtnDeleteunUsedParam");
    u.BtnDeleteunUsedParam->setGeometry(280, 5, 129, 24);
    u.AdvGridParam = named(new ParamGridView(new ParamGrid(this), u.TsParameters), "AdvGridParam");
    {
        auto *l = new QVBoxLayout(u.TsParameters);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(u.Panel2);
        l->addWidget(u.AdvGridParam);
    }
    u.PageControl2->addTab(u.TsParameters, QStringLiteral("Query Parameters"));

    u.TabSheet4 = panel(u.PageControl2, "TabSheet4");
    u.TabSheet4->setToolTip(
        QStringLiteral("Tab Sheet - Join Builder - help you to build Sql joins more friendly - you may pick two  \r\n"
                       "tables from the comboBox  and you will see the fields List , now you may do a few \r\n"
                       "things :\r\n\r\n1) bouble click on fields - will add it the the source code\r\n"
                       "2) mark a few fields - and drag & drop to the Sql source\r\n"
                       "3) mark one field from each Table and press on the \"UpdateSource\" will add this join \r\n"
                       "to  the Sql"));
    {
        auto *l = new QVBoxLayout(u.TabSheet4);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        u.Splitter2 = named(new QSplitter(Qt::Horizontal, u.TabSheet4), "Splitter2");
        u.Splitter2->setHandleWidth(5);
        u.Splitter2->setChildrenCollapsible(false);
        u.Panel5 = buildJoinHalf(u.Splitter2, {"Panel5", "Panel7", "CBLeftTables", QPoint(72, 8), "LVLeftTableFields"},
                                 u.Panel7, u.CBLeftTables, u.LVLeftTableFields);
        u.Panel6 =
            buildJoinHalf(u.Splitter2, {"Panel6", "Panel4", "CBRightTables", QPoint(78, 7), "LVRightTableFields"},
                          u.Panel4, u.CBRightTables, u.LVRightTableFields);
        u.Splitter2->setStretchFactor(0, 0); // Panel5 keeps its width, Panel6 takes the rest
        u.Splitter2->setStretchFactor(1, 1);
        u.Splitter2->setSizes({303, 322});

        u.Panel3 = panel(u.TabSheet4, "Panel3");
        u.Panel3->setFixedHeight(41);
        u.BtnUpdateSourceByJoin =
            named(new QPushButton(QStringLiteral("Add join to source"), u.Panel3), "BtnUpdateSourceByJoin");
        u.BtnUpdateSourceByJoin->setGeometry(232, 8, 161, 25);
        l->addWidget(u.Splitter2);
        l->addWidget(u.Panel3);
    }
    u.PageControl2->addTab(u.TabSheet4, QStringLiteral("Join Builder"));

    u.TabSheet5 = panel(u.PageControl2, "TabSheet5");
    u.MemoDelphiSource = named(new QPlainTextEdit(u.TabSheet5), "MemoDelphiSource");
    u.MemoDelphiSource->setFont(sansFont(13));
    {
        QPalette p = u.MemoDelphiSource->palette();
        p.setColor(QPalette::Text, QColor(0x00, 0x00, 0x80));
        u.MemoDelphiSource->setPalette(p);
    }
    u.MemoDelphiSource->setLineWrapMode(QPlainTextEdit::NoWrap);
    u.MemoDelphiSource->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    u.MemoDelphiSource->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    u.MemoDelphiSource->setToolTip(
        QStringLiteral("Tab Sheet - DelphiSource - each time after the Query run Delphi Source that \r\n"
                       "represent dynamic Query creator will be display you may cut and paste it to your \r\n"
                       "delphi source.\r\n"));
    fillWith(u.TabSheet5, u.MemoDelphiSource);
    u.PageControl2->addTab(u.TabSheet5, QStringLiteral("Delphi Source"));

    u.TabSheet7 = panel(u.PageControl2, "TabSheet7");
    u.MemoRemark = named(new MemoEdit(u.TabSheet7), "MemoRemark");
    u.MemoRemark->setLineWrapMode(QPlainTextEdit::NoWrap);
    u.MemoRemark->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    u.MemoRemark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    u.MemoRemark->setToolTip(QStringLiteral("My Remark - Here you may wirte you personal remark regarding the \r\n"
                                            "Query. This Memo is save under the Query file name"));
    fillWith(u.TabSheet7, u.MemoRemark);
    u.PageControl2->addTab(u.TabSheet7, QStringLiteral("My Remark"));
    u.PageControl2->setCurrentWidget(u.TabSheet5);

    u.Splitter1->addWidget(u.GroupBox2);
    u.Splitter1->addWidget(lower);
    u.Splitter1->setStretchFactor(0, 0); // GroupBox2 keeps its height, the lower part takes the rest
    u.Splitter1->setStretchFactor(1, 1);
    u.Splitter1->setSizes({168, 300});
    sqlLayout->addWidget(u.Splitter1, 1);

    u.StatusBar1 = named(new QStatusBar(u.TabSheet2), "StatusBar1");
    u.StatusBar1->setFixedHeight(19);
    u.StatusBar1->setSizeGripEnabled(false);
    u.StatusPanel0 = named(new QLabel(u.StatusBar1), "StatusPanel0");
    u.StatusPanel0->setFixedWidth(50);
    u.StatusBar1->addWidget(u.StatusPanel0);
    u.StatusTransaction = named(new QLabel(u.StatusBar1), "StatusTransaction");
    u.StatusBar1->addWidget(u.StatusTransaction);
    sqlLayout->addWidget(u.StatusBar1);
    u.PageControl1->addTab(u.TabSheet2, QStringLiteral("SQL"));
    u.PageControl1->setCurrentWidget(u.TabSheet2);

    u.PopupMenu1 = named(new QMenu(this), "PopupMenu1");

    u.File1 = named(menuBar()->addMenu(QStringLiteral("File")), "File1");
    u.MiNew = named(u.File1->addAction(QStringLiteral("New")), "MiNew");
    u.Open1 = named(u.File1->addAction(QStringLiteral("Open")), "Open1");
    u.Save1 = named(u.File1->addAction(QStringLiteral("Save")), "Save1");
    u.MiExportResult = named(u.File1->addAction(QStringLiteral("Export result…")), "MiExportResult");
    u.MiServer = named(u.File1->addAction(QStringLiteral("Server\u2026")), "MiServer");
    u.N1 = named(u.File1->addSeparator(), "N1");
    u.Exit1 = named(u.File1->addAction(QStringLiteral("Exit")), "Exit1");

    // "*" and not "*.*": here a file name needs no dot to be "any file".
    u.OpenDialog1->filter = QStringLiteral("Sql (*.sql);;AnyFile (*)");
    u.SaveDialog1->filter = QStringLiteral("sql (*.sql);;AnyFiles (*)");

    u.Timer1 = named(new QTimer(this), "Timer1");
    u.Timer1->setInterval(1000);

    // Window-wide, so they work from the parameter table and the grid too.
    u.ActRun = named(new QAction(QStringLiteral("Run"), this), "ActRun");
    u.ActRun->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_F9), QKeySequence(Qt::CTRL | Qt::Key_Return),
                            QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    u.ActRunStatement = named(new QAction(QStringLiteral("Run statement"), this), "ActRunStatement");
    u.ActRunStatement->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter),
                                     QKeySequence(Qt::SHIFT | Qt::Key_F5)});
    u.ActRunScript = named(new QAction(QStringLiteral("Run script"), this), "ActRunScript");
    u.ActRunScript->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    addActions({u.ActRun, u.ActRunStatement, u.ActRunScript});
}

void TForm1::createControllers()
{
    const Ui &u = m_ui;
    m_documents = std::make_unique<DocumentController>(this, u.Memo1, u.MemoRemark, paramGrid(), m_openDialog,
                                                       m_saveDialog, m_document);
    m_catalogue = std::make_unique<CatalogueController>(u.CBAlias, u.Memo1, u.PopupMenu1, u.StatusPanel0, m_session,
                                                        m_table, m_document, m_worker);
    m_join = std::make_unique<JoinController>(u.Memo1, JoinController::Half{u.CBLeftTables, u.LVLeftTableFields},
                                              JoinController::Half{u.CBRightTables, u.LVRightTableFields},
                                              u.BtnUpdateSourceByJoin, m_table, m_worker);
    m_params = std::make_unique<ParamTableController>(u.AdvGridParam, u.CBAlias, u.Memo1, m_query, m_document);
    m_runner = std::make_unique<RunController>(RunController::Widgets{u.BtnRun, u.CBAlias, u.MemoDelphiSource,
                                                                      u.DBGrid1, u.LblRowCount, u.LblStop,
                                                                      u.LogStatements, u.StatusTransaction},
                                               paramGrid(), m_query);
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
    m_editor->setWindowShortcuts({u.ActRun, u.ActRunStatement, u.ActRunScript});
    m_runCommands = std::make_unique<RunCommands>(*m_runner, *m_editor);

    connect(m_documents.get(), &DocumentController::paramTableClearRequested, m_params.get(),
            [this] { ClearParamGrid(); });
    connect(m_documents.get(), &DocumentController::captionReset, this, [this] { showDocumentName({}); });
    connect(m_catalogue.get(), &CatalogueController::tablesListed, m_join.get(), &JoinController::setTables);
    connect(m_runner.get(), &RunController::runEnded, m_results.get(), [this](const RunOutcome &outcome) {
        if (outcome.result == RunOutcome::Result::Succeeded)
            m_results->setRunTime(outcome.elapsedMs, m_query.reconnected() ? reconnectedText() : QString());
    });
    connect(m_catalogue.get(), &CatalogueController::schemaRead, m_editor.get(), &EditorController::setSchema);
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
    on(u.CBAlias, &QComboBox::activated, m_catalogue.get(), &TForm1::CBAliasChange);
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
    m_ui.Memo1->setReadOnly(true);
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
    m_ui.Memo1->setReadOnly(false);
    m_starting = false;
}

// Commands that would touch the running query or its connection wait for the run's end.
void TForm1::runningChanged(bool running)
{
    for (QWidget *w : {static_cast<QWidget *>(m_ui.CBAlias), static_cast<QWidget *>(m_ui.BtnRefresh),
                       static_cast<QWidget *>(m_ui.BtnDeleteunUsedParam), static_cast<QWidget *>(m_ui.CBLeftTables),
                       static_cast<QWidget *>(m_ui.CBRightTables)})
        w->setEnabled(!running);
    m_ui.MiNew->setEnabled(!running);
    m_ui.MiServer->setEnabled(!running);
    m_ui.Open1->setEnabled(!running);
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
    if (guard([this] { FormClose(); }))
        event->accept();
    else
        event->ignore(); // a failed save keeps the window open
}

void TForm1::Exit1Click() { close(); }

void TForm1::MiServerClick()
{
    if (m_server->choose())
        m_catalogue->listAliases([] {}, [](const QString &message) { showApplicationError(message); });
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
void TForm1::Memo1DragOver(QObject *source, const QPoint &pos, bool &accept) { m_join->dragOver(source, pos, accept); }
void TForm1::Memo1DragDrop(QObject *source, const QPoint &pos) { m_join->dragDrop(source, pos); }

// --- Execution
void TForm1::BtnRunClick() { m_runCommands->runAll(); }
void TForm1::ActRunStatementExecute() { m_runCommands->runStatement(); }
void TForm1::ActRunScriptExecute() { m_runCommands->runScript(); }

// A script is at work between its statements too.
bool TForm1::isWorking() const { return !m_worker.isIdle() || (m_runCommands && m_runCommands->isBusy()); }
void TForm1::BuildDelphiSource() { m_runner->writeDelphiSource(memoText(m_ui.Memo1)); }
void TForm1::AdvGridParamGetEditorType(int aCol, int aRow, CellEditor &aEditor)
{
    m_params->chooseEditor(aCol, aRow, aEditor);
}
void TForm1::BtnRefreshClick() { m_params->refresh(); }
void TForm1::BtnDeleteunUsedParamClick() { m_params->deleteUnused(); }
void TForm1::RefreshQueryParams() { m_params->listQueryParams(); }
void TForm1::ClearParamGrid() { m_params->emptyRows(); }
