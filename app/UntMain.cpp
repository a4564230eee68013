#include "app/UntMain.h"
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include "app/SqlEditor.h"
#include "client/Server.h"
#include "client/ResultModel.h"
#include "client/ui/ResultGrid.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "execution/ParamGrid.h"
#include "execution/ui/ParamGridView.h"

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

void centreOnScreen(QWidget *w)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = w->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        w->move(frame.topLeft());
    }
}

} // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    BuildLayout();
    BuildHelpTexts();
    ConnectHandlers();
    centreOnScreen(this);
    // The client asks for user name and password through our dialog when the server wants them.
    QPointer<TForm1> self(this);
    Server::instance().setLogOnHandler([self](const QString &user, const QString &message) {
        return ExecLogOnDialog(self.data(), user, message);
    });
    // A failing start-up step ends the sequence; the window still opens.
    Guard([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // The grid must let go of the rows before the query goes away.
    DBGrid1->setModel(nullptr);
}

ParamGrid &TForm1::paramGrid() const { return AdvGridParam->grid(); }

bool TForm1::Guard(const std::function<void()> &fn)
{
    try {
        fn();
        return true;
    } catch (const Error &e) {
        ShowApplicationError(e.message());
    } catch (const std::exception &e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
    }
    return false;
}

void TForm1::BuildLayout()
{
    resize(633, 638);
    setWindowTitle(Title);
    setFont(sansFont(11));

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    setCentralWidget(PageControl1);

    // Help
    TabSheet1 = panel(PageControl1, "TabSheet1");
    Memo2 = named(new QPlainTextEdit(TabSheet1), "Memo2");
    Memo2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    (new QVBoxLayout(TabSheet1))->addWidget(Memo2);
    TabSheet1->layout()->setContentsMargins(0, 0, 0, 0);
    PageControl1->addTab(TabSheet1, QStringLiteral("Help"));

    // Whats new ?
    TabSheet6 = panel(PageControl1, "TabSheet6");
    RichEdit1 = named(new QTextEdit(TabSheet6), "RichEdit1");
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setFont(sansFont(13));
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    (new QVBoxLayout(TabSheet6))->addWidget(RichEdit1);
    TabSheet6->layout()->setContentsMargins(0, 0, 0, 0);
    PageControl1->addTab(TabSheet6, QStringLiteral("Whats new ?"));

    // SQL
    TabSheet2 = panel(PageControl1, "TabSheet2");
    auto *sqlLayout = new QVBoxLayout(TabSheet2);
    sqlLayout->setContentsMargins(0, 0, 0, 0);
    sqlLayout->setSpacing(0);

    GroupBox1 = named(new QGroupBox(QStringLiteral("Choose Alias"), TabSheet2), "GroupBox1");
    GroupBox1->setFixedHeight(65);
    CBAlias = named(new QComboBox(GroupBox1), "CBAlias");
    CBAlias->setEditable(true);
    CBAlias->setInsertPolicy(QComboBox::NoInsert);
    CBAlias->setGeometry(224, 24, 145, 21);
    CBAlias->setEditText(QStringLiteral("Pick Alias"));
    sqlLayout->addWidget(GroupBox1);

    Splitter1 = named(new QSplitter(Qt::Vertical, TabSheet2), "Splitter1");
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    GroupBox2 = named(new QGroupBox(QStringLiteral("Sql - Query"), Splitter1), "GroupBox2");
    Memo1 = named(new SqlEditor(GroupBox2), "Memo1");
    Memo1->setFont(sansFont(13));
    {
        QPalette p = Memo1->palette();
        p.setColor(QPalette::Text, Qt::blue);
        Memo1->setPalette(p);
    }
    Memo1->setToolTip(QStringLiteral("Press Mouse Right Click or [Ctrl]+[Space]"));
    keepSelectionVisible(Memo1);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(QStringLiteral("Select\n\nFrom\n\nWhere"));
    {
        auto *l = new QVBoxLayout(GroupBox2);
        l->setContentsMargins(2, 2, 2, 2);
        l->addWidget(Memo1);
    }

    auto *lower = panel(Splitter1, "LowerPart");
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    Panel1 = panel(lower, "Panel1");
    Panel1->setFixedHeight(40);
    BtnRun = named(new QPushButton(QStringLiteral("Run"), Panel1), "BtnRun");
    BtnRun->setFont(sansFont(16, true));
    {
        QPalette p = BtnRun->palette();
        p.setColor(QPalette::ButtonText, QColor(0x80, 0x00, 0x80));
        BtnRun->setPalette(p);
        auto *l = new QHBoxLayout(Panel1);
        l->setContentsMargins(4, 4, 4, 3);
        l->addWidget(BtnRun);
    }
    lowerLayout->addWidget(Panel1);

    PageControl2 = named(new QTabWidget(lower), "PageControl2");
    lowerLayout->addWidget(PageControl2);

    TabSheet3 = panel(PageControl2, "TabSheet3");
    DBGrid1 = named(new QTableView(TabSheet3), "DBGrid1");
    LblRowCount = named(new QLabel(TabSheet3), "LblRowCount");
    ConfigureResultGrid(DBGrid1, ffQuery1.model(), LblRowCount);
    {
        auto *l = new QVBoxLayout(TabSheet3);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(DBGrid1);
        l->addWidget(LblRowCount);
    }
    PageControl2->addTab(TabSheet3, QStringLiteral("DataSert Result"));

    TsParameters = panel(PageControl2, "TsParameters");
    Panel2 = panel(TsParameters, "Panel2");
    Panel2->setFixedHeight(33);
    BtnRefresh = named(new QPushButton(QStringLiteral("Refresh"), Panel2), "BtnRefresh");
    BtnRefresh->setGeometry(113, 4, 85, 25);
    BtnDeleteunUsedParam = named(new QPushButton(QStringLiteral("Delete unused param"), Panel2), "BtnDeleteunUsedParam");
    BtnDeleteunUsedParam->setGeometry(280, 5, 129, 24);
    AdvGridParam = named(new ParamGridView(new ParamGrid(this), TsParameters), "AdvGridParam");
    {
        auto *l = new QVBoxLayout(TsParameters);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(Panel2);
        l->addWidget(AdvGridParam);
    }
    PageControl2->addTab(TsParameters, QStringLiteral("Query Parameters"));

    TabSheet4 = panel(PageControl2, "TabSheet4");
    TabSheet4->setToolTip(QStringLiteral(
        "Tab Sheet - Join Builder - help you to build Sql joins more friendly - you may pick two  \r\n"
        "tables from the comboBox  and you will see the fields List , now you may do a few \r\n"
        "things :\r\n\r\n1) bouble click on fields - will add it the the source code\r\n"
        "2) mark a few fields - and drag & drop to the Sql source\r\n"
        "3) mark one field from each Table and press on the \"UpdateSource\" will add this join \r\n"
        "to  the Sql"));
    {
        const QString fieldHint = QStringLiteral(
            "Double Click on Item will add it to the source\r\n"
            "If you selected multi-items you may drag & drop then direct to sql source");
        auto makeFieldList = [&](QWidget *parentPanel, const char *name) {
            auto *lv = named(new QListWidget(parentPanel), name);
            lv->setViewMode(QListView::ListMode);
            lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
            lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
            lv->setSortingEnabled(true);
            lv->setDragEnabled(true);
            lv->setDragDropMode(QAbstractItemView::DragOnly);
            lv->setToolTip(fieldHint);
            keepSelectionVisible(lv);
            return lv;
        };
        auto *l = new QVBoxLayout(TabSheet4);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        Splitter2 = named(new QSplitter(Qt::Horizontal, TabSheet4), "Splitter2");
        Splitter2->setHandleWidth(5);
        Splitter2->setChildrenCollapsible(false);

        Panel5 = panel(Splitter2, "Panel5");
        Panel7 = panel(Panel5, "Panel7");
        Panel7->setFixedHeight(33);
        CBLeftTables = named(new QComboBox(Panel7), "CBLeftTables");
        CBLeftTables->setGeometry(72, 8, 145, 21);
        LVLeftTableFields = makeFieldList(Panel5, "LVLeftTableFields");
        auto *l5 = new QVBoxLayout(Panel5);
        l5->setContentsMargins(0, 0, 0, 0);
        l5->setSpacing(0);
        l5->addWidget(Panel7);
        l5->addWidget(LVLeftTableFields);

        Panel6 = panel(Splitter2, "Panel6");
        Panel4 = panel(Panel6, "Panel4");
        Panel4->setFixedHeight(33);
        CBRightTables = named(new QComboBox(Panel4), "CBRightTables");
        CBRightTables->setGeometry(78, 7, 145, 21);
        LVRightTableFields = makeFieldList(Panel6, "LVRightTableFields");
        auto *l6 = new QVBoxLayout(Panel6);
        l6->setContentsMargins(0, 0, 0, 0);
        l6->setSpacing(0);
        l6->addWidget(Panel4);
        l6->addWidget(LVRightTableFields);
        Splitter2->setStretchFactor(0, 0);   // Panel5 keeps its width, Panel6 takes the rest
        Splitter2->setStretchFactor(1, 1);
        Splitter2->setSizes({303, 322});

        Panel3 = panel(TabSheet4, "Panel3");
        Panel3->setFixedHeight(41);
        BtnUpdateSourceByJoin = named(new QPushButton(QStringLiteral("Add join to source"), Panel3), "BtnUpdateSourceByJoin");
        BtnUpdateSourceByJoin->setGeometry(232, 8, 161, 25);
        l->addWidget(Splitter2);
        l->addWidget(Panel3);
    }
    PageControl2->addTab(TabSheet4, QStringLiteral("Join Builder"));

    TabSheet5 = panel(PageControl2, "TabSheet5");
    MemoDelphiSource = named(new QPlainTextEdit(TabSheet5), "MemoDelphiSource");
    MemoDelphiSource->setFont(sansFont(13));
    {
        QPalette p = MemoDelphiSource->palette();
        p.setColor(QPalette::Text, QColor(0x00, 0x00, 0x80));
        MemoDelphiSource->setPalette(p);
    }
    MemoDelphiSource->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoDelphiSource->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoDelphiSource->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoDelphiSource->setToolTip(QStringLiteral(
        "Tab Sheet - DelphiSource - each time after the Query run Delphi Source that \r\n"
        "represent dynamic Query creator will be display you may cut and paste it to your \r\n"
        "delphi source.\r\n"));
    (new QVBoxLayout(TabSheet5))->addWidget(MemoDelphiSource);
    TabSheet5->layout()->setContentsMargins(0, 0, 0, 0);
    PageControl2->addTab(TabSheet5, QStringLiteral("Delphi Source"));

    TabSheet7 = panel(PageControl2, "TabSheet7");
    MemoRemark = named(new QPlainTextEdit(TabSheet7), "MemoRemark");
    MemoRemark->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoRemark->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoRemark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoRemark->setToolTip(QStringLiteral(
        "My Remark - Here you may wirte you personal remark regarding the \r\n"
        "Query. This Memo is save under the Query file name"));
    (new QVBoxLayout(TabSheet7))->addWidget(MemoRemark);
    TabSheet7->layout()->setContentsMargins(0, 0, 0, 0);
    PageControl2->addTab(TabSheet7, QStringLiteral("My Remark"));
    PageControl2->setCurrentWidget(TabSheet5);

    Splitter1->addWidget(GroupBox2);
    Splitter1->addWidget(lower);
    Splitter1->setStretchFactor(0, 0);   // GroupBox2 keeps its height, the lower part takes the rest
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({168, 300});
    sqlLayout->addWidget(Splitter1, 1);

    StatusBar1 = named(new QStatusBar(TabSheet2), "StatusBar1");
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = named(new QLabel(StatusBar1), "StatusPanel0");
    StatusPanel0->setFixedWidth(50);
    StatusBar1->addWidget(StatusPanel0);
    sqlLayout->addWidget(StatusBar1);
    PageControl1->addTab(TabSheet2, QStringLiteral("SQL"));
    PageControl1->setCurrentWidget(TabSheet2);

    PopupMenu1 = named(new QMenu(this), "PopupMenu1");

    File1 = named(menuBar()->addMenu(QStringLiteral("File")), "File1");
    MiNew = named(File1->addAction(QStringLiteral("New")), "MiNew");
    Open1 = named(File1->addAction(QStringLiteral("Open")), "Open1");
    Save1 = named(File1->addAction(QStringLiteral("Save")), "Save1");
    N1 = named(File1->addSeparator(), "N1");
    Exit1 = named(File1->addAction(QStringLiteral("Exit")), "Exit1");

    // "*" and not "*.*": here a file name needs no dot to be "any file".
    OpenDialog1.filter = QStringLiteral("Sql (*.sql);;AnyFile (*)");
    SaveDialog1.filter = QStringLiteral("sql (*.sql);;AnyFiles (*)");

    Timer1 = named(new QTimer(this), "Timer1");
    Timer1->setInterval(1000);
}

void TForm1::ConnectHandlers()
{
    connect(MiNew, &QAction::triggered, this, [this] { Guard([this] { MiNewClick(); }); });
    connect(Open1, &QAction::triggered, this, [this] { Guard([this] { Open1Click(); }); });
    connect(Save1, &QAction::triggered, this, [this] { Guard([this] { Save1Click(); }); });
    connect(Exit1, &QAction::triggered, this, [this] { Guard([this] { Exit1Click(); }); });
    connect(CBAlias, &QComboBox::activated, this, [this] { Guard([this] { CBAliasChange(); }); });
    connect(CBLeftTables, &QComboBox::activated, this, [this] { Guard([this] { CBLeftTablesChange(); }); });
    connect(CBRightTables, &QComboBox::activated, this, [this] { Guard([this] { CBRightTablesChange(); }); });
    connect(LVLeftTableFields, &QAbstractItemView::doubleClicked, this,
            [this] { Guard([this] { LVLeftTableFieldsDblClick(); }); });
    connect(LVRightTableFields, &QAbstractItemView::doubleClicked, this,
            [this] { Guard([this] { LVRightTableFieldsDblClick(); }); });
    connect(BtnUpdateSourceByJoin, &QPushButton::clicked, this, [this] { Guard([this] { BtnUpdateSourceByJoinClick(); }); });
    connect(BtnRun, &QPushButton::clicked, this, [this] { Guard([this] { BtnRunClick(); }); });
    connect(BtnRefresh, &QPushButton::clicked, this, [this] { Guard([this] { BtnRefreshClick(); }); });
    connect(BtnDeleteunUsedParam, &QPushButton::clicked, this, [this] { Guard([this] { BtnDeleteunUsedParamClick(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Guard([this] { Timer1Timer(); }); });
    Memo1->onKeyDown = [this](int key, Qt::KeyboardModifiers mods) { Guard([&] { Memo1KeyDown(key, mods); }); };
    Memo1->onContextMenu = [this](const QPoint &globalPos) {
        if (!PopupMenu1->isEmpty())   // an empty Qt menu would still grab the next click
            PopupMenu1->exec(globalPos);
    };
    Memo1->onDragOver = [this](QObject *source, const QPoint &pos, bool &accept) {
        Guard([&] { Memo1DragOver(source, pos, accept); });
    };
    Memo1->onDragDrop = [this](QObject *source, const QPoint &pos) { Guard([&] { Memo1DragDrop(source, pos); }); };
    AdvGridParam->onGetEditorType = [this](int col, int row, CellEditor &editor) {
        Guard([&] { AdvGridParamGetEditorType(col, row, editor); });
    };
    Timer1->start();
}

void TForm1::FormCreate()
{
    // 1
    FModified = false;
    // 2: the Type column's drop-down list
    paramGrid().clearComboItems();
    for (const QString &name : ParamGrid::typeNames())
        paramGrid().addComboItem(name);
    // 3: the server's aliases; the box keeps showing its text
    {
        const QString shown = CBAlias->currentText();
        const QStringList names = ffSession1.aliasNames();
        const QSignalBlocker block(CBAlias);
        CBAlias->clear();
        CBAlias->addItems(names);
        CBAlias->setCurrentIndex(-1);
        CBAlias->setEditText(shown);
    }
    // 4: the alias chosen last time
    {
        const QString stored = ReadSetting(QStringLiteral("LastDataBaseName"), QStringLiteral("-1"));
        bool ok = false;
        const int index = stored.toInt(&ok, 10);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(stored));
        if (index >= 0 && index < CBAlias->count()) {
            const QSignalBlocker block(CBAlias);
            CBAlias->setCurrentIndex(index);
        }
    }
    // 5: the last document
    const QString document = ReadSetting(QStringLiteral("InitialDir"), QString());
    RestoreLastDocument(document);
    // 6: the catalogue of the chosen alias
    CBAliasChange();
    // 7, 8
    setWindowTitle(document.isEmpty() ? Title : Title + QStringLiteral(" - ") + document);
    OpenDialog1.fileName = document;
}

void TForm1::FormClose()
{
    if (FModified)
        Save1Click();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (Guard([this] { FormClose(); }))
        event->accept();
    else
        event->ignore();   // a failed save keeps the window open
}

void TForm1::Exit1Click()
{
    close();
}
