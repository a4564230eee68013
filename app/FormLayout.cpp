/*
 * Builds the widget tree of the main window in one pass and stores a pointer to each widget in
 * TForm1's Ui, so that the controllers created afterwards can be handed their widgets from there.
 * Small helpers name a widget, make a plain panel, choose a font or fill a page, and
 * buildFormLayout calls them from the outer tab pages inwards, then adds the menus, the dock, the
 * timer and the window-wide actions. Ownership follows Qt parenting: what is created here belongs
 * to the form or to a widget below it. Signals are not connected here; TForm1 does that once its
 * controllers exist. A separate function warms up the image plugins on a pool thread.
 */
#include "app/FormLayout.h"
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include "app/HelpTexts.h"
#include "common/ui/FindBar.h"
#include "common/ui/MemoEdit.h"
#include "common/ui/RectClipStyle.h"
#include "common/ui/SqlEditor.h"
#include "common/ui/TabRelayout.h"
#include "execution/ParamGrid.h"
#include "execution/ui/ParamGridView.h"
#include "execution/ui/StatementLog.h"

namespace talvane {
using namespace talvane;

namespace {

// Hands back the pointer it was given with its type unchanged, so a widget or action can be
// created, named and stored in its Ui field in one expression.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Makes an empty QWidget that its parent owns; the caller gives it a layout, or places the
// children by fixed geometry.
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
    // Qt tries the families in this order, and the style hint steers the choice when neither is
    // installed.
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    // A pixel size, not a point size, so the text keeps its proportion to the pixel heights and
    // geometries fixed further down.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// A selection that stays visible while the widget has no focus.
void keepSelectionVisible(QWidget *w)
{
    // Works on a copy of the widget's palette, so colours set before the call survive; the Active
    // colours are read now and written into the Inactive group only.
    QPalette p = w->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    w->setPalette(p);
}

// The child fills the page, without margins.
void fillWith(QWidget *page, QWidget *child)
{
    // Passing the page to the constructor installs the layout on it, so the page must not have a
    // layout yet.
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
}

// The names and the combo's place of one half of the join page.
struct JoinHalfNames {
    // Only pointers are kept, so the strings must outlive the call to buildJoinHalf; the string
    // literals passed there do.
    const char *half;
    const char *top;
    const char *tables;
    // Measured from the top left corner of the strip, not of the page.
    QPoint tablesAt;
    const char *fields;
};

// One half of the join page: a strip on top holding the table combo, the field list below it.
QWidget *buildJoinHalf(QSplitter *splitter, const JoinHalfNames &names, QWidget *&top, QComboBox *&tables,
                       QListWidget *&fields)
{
    // A widget created with a QSplitter as parent joins it at once, so the order of the calls
    // decides the sides: the first half built is on the left.
    QWidget *half = panel(splitter, names.half);
    // The reference parameters are the caller's Ui fields, filled while the half itself is the
    // return value.
    top = panel(half, names.top);
    top->setFixedHeight(33);
    tables = named(new QComboBox(top), names.tables);
    // No layout manages the strip, so the combo stays where it is put. At (72, 8) with a height of
    // 21 it ends 29 pixels down, inside the strip's 33.
    tables->setGeometry(QRect(names.tablesAt, QSize(145, 21)));
    fields = named(new QListWidget(half), names.fields);
    fields->setViewMode(QListView::ListMode);
    // Several fields can be marked with Ctrl or Shift and dragged together.
    fields->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A double click is taken by TForm1 to add the field to the SQL, so it must not open an item
    // editor.
    fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Items are kept in sorted order as they are added, so a row number says nothing about the
    // order in which the fields arrived.
    fields->setSortingEnabled(true);
    fields->setDragEnabled(true);
    // Fields can be dragged out to the editor, but nothing can be dropped on the list.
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

} // namespace

void preloadImagePlugins()
{
    static bool started = false;
    // std::exchange returns the old value while setting the flag: the first call reads false and
    // goes on, every later one reads true and returns. The flag is a plain bool without a lock, so
    // calls belong on one thread; TForm1's constructor makes them on the UI thread.
    if (std::exchange(started, true))
        return;
    // The first image read loads every image format plugin to ask whether it reads the file; a
    // style's own icon is one the window is sure to read.
    QThreadPool::globalInstance()->start(
        [] { QImageReader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/cleartext-16.png")).read(); });
}

// Fills u from the outside in, each parent before its children. OpenDialog1 and SaveDialog1 must
// already point at their objects, because their filters are set here; TForm1::buildLayout sees to
// that. Tabs appear in the order of the addTab calls, and a page is made current only after it has
// been added. The order near the end matters too: the scroll bars are collected once all the
// widgets exist.
void buildFormLayout(TForm1 &form, TForm1::Ui &u)
{
    // A starting size only; TForm1 restores the saved placement afterwards, or centres the window
    // when there is none.
    form.resize(633, 638);
    form.setWindowTitle(TForm1::Title);
    // Child widgets inherit this font unless they set their own, as the editors (13 pixels) and
    // the Run button (16, bold) do.
    form.setFont(sansFont(11));

    u.PageControl1 = named(new QTabWidget(&form), "PageControl1");
    form.setCentralWidget(u.PageControl1);

    // Help
    u.TabSheet1 = panel(u.PageControl1, "TabSheet1");
    u.Memo2 = named(new QPlainTextEdit(u.TabSheet1), "Memo2");
    u.Memo2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Only the bars are hidden; text that does not fit can still be reached by moving the caret.
    u.Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    u.Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    u.Memo2->setPlainText(helpText());
    fillWith(u.TabSheet1, u.Memo2);
    u.PageControl1->addTab(u.TabSheet1, QStringLiteral("Help"));

    // Whats new ?
    u.TabSheet6 = panel(u.PageControl1, "TabSheet6");
    u.RichEdit1 = named(new QTextEdit(u.TabSheet6), "RichEdit1");
    // Pasted text loses its formatting.
    u.RichEdit1->setAcceptRichText(false);
    u.RichEdit1->setFont(sansFont(13));
    u.RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The text contains "<Ctrl>+<Space>", which would be read as markup if it were set as HTML.
    u.RichEdit1->setPlainText(whatsNewText());
    fillWith(u.TabSheet6, u.RichEdit1);
    u.PageControl1->addTab(u.TabSheet6, QStringLiteral("Whats new ?"));

    // SQL
    u.TabSheet2 = panel(u.PageControl1, "TabSheet2");
    // Stacks the alias box, the splitter and the status bar; only the splitter is given a stretch,
    // so it takes the height the other two leave.
    auto *sqlLayout = new QVBoxLayout(u.TabSheet2);
    sqlLayout->setContentsMargins(0, 0, 0, 0);
    sqlLayout->setSpacing(0);

    u.GroupBox1 = named(new QGroupBox(QStringLiteral("Choose Alias"), u.TabSheet2), "GroupBox1");
    u.GroupBox1->setFixedHeight(65);
    u.CBAlias = named(new QComboBox(u.GroupBox1), "CBAlias");
    u.CBAlias->setEditable(true);
    // An alias typed and confirmed with Enter does not become an entry of the list.
    u.CBAlias->setInsertPolicy(QComboBox::NoInsert);
    u.CBAlias->setGeometry(224, 24, 145, 21);
    // Shown as a prompt and not added as an entry, so currentIndex stays at -1, the value
    // TForm1::CBAliasChange takes for typed text.
    u.CBAlias->setEditText(QStringLiteral("Pick Alias"));
    sqlLayout->addWidget(u.GroupBox1);

    u.Splitter1 = named(new QSplitter(Qt::Vertical, u.TabSheet2), "Splitter1");
    u.Splitter1->setHandleWidth(3);
    // Neither part can be dragged down to nothing, so the editor and the lower pages stay in view.
    u.Splitter1->setChildrenCollapsible(false);
    u.GroupBox2 = named(new QGroupBox(QStringLiteral("Sql - Query"), u.Splitter1), "GroupBox2");
    u.Memo1 = named(new SqlEditor(u.GroupBox2), "Memo1");
    u.Memo1->setFont(sansFont(13));
    {
        QPalette p = u.Memo1->palette();
        // Without a colour group the colour goes to the active, inactive and disabled states
        // alike.
        p.setColor(QPalette::Text, Qt::blue);
        u.Memo1->setPalette(p);
    }
    u.Memo1->setToolTip(QStringLiteral("Press Mouse Right Click or [Ctrl]+[Space]"));
    keepSelectionVisible(u.Memo1);
    u.Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    u.Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    u.Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Five lines: the keywords stand on the first, third and fifth, with an empty line after
    // Select and after From to type in.
    u.Memo1->setPlainText(QStringLiteral("Select\n\nFrom\n\nWhere"));
    // The bar is constructed with the editor, so Memo1 has to exist first.
    u.FindBar1 = named(new FindBar(u.Memo1, u.GroupBox2), "FindBar1");
    {
        auto *l = new QVBoxLayout(u.GroupBox2);
        l->setContentsMargins(2, 2, 2, 2);
        l->setSpacing(2);
        l->addWidget(u.Memo1);
        l->addWidget(u.FindBar1);
    }

    // Everything under the splitter handle, the Run button and the result pages, sits in this one
    // widget, so that the splitter has just two parts.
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
        // The margins of 4 above and 3 below leave 33 of Panel1's 40 pixels for the button.
        l->setContentsMargins(4, 4, 4, 3);
        l->addWidget(u.BtnRun);
    }
    lowerLayout->addWidget(u.Panel1);

    u.PageControl2 = named(new QTabWidget(lower), "PageControl2");
    lowerLayout->addWidget(u.PageControl2);

    u.TabSheet3 = panel(u.PageControl2, "TabSheet3");
    // Tab moves through widgets in the order they are created, so the filter comes just before the
    // grid.
    u.EdtResultFilter = named(new QLineEdit(u.TabSheet3), "EdtResultFilter");
    u.DBGrid1 = named(new QTableView(u.TabSheet3), "DBGrid1");
    u.LblRowCount = named(new QLabel(u.TabSheet3), "LblRowCount");
    // Lets the user mark the text with the mouse and copy it.
    u.LblRowCount->setTextInteractionFlags(Qt::TextSelectableByMouse);
    u.LblStop = named(new QLabel(u.TabSheet3), "LblStop");
    u.LogStatements = named(new StatementLog(u.TabSheet3), "LogStatements");
    {
        auto *l = new QVBoxLayout(u.TabSheet3);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(u.EdtResultFilter);
        l->addWidget(u.DBGrid1);
        // Created without a parent; addLayout below makes it part of the page's layout, which then
        // owns it.
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(u.LblRowCount);
        row->addWidget(u.LblStop);
        // Takes up the spare width, so both labels stay together at the left.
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
    // The ParamGrid is constructed with the form, not with the view that shows it. Other code
    // reaches it through the view's grid(), as TForm1::paramGrid() does.
    u.AdvGridParam = named(new ParamGridView(new ParamGrid(&form), u.TsParameters), "AdvGridParam");
    {
        auto *l = new QVBoxLayout(u.TsParameters);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(u.Panel2);
        l->addWidget(u.AdvGridParam);
    }
    u.PageControl2->addTab(u.TsParameters, QStringLiteral("Query Parameters"));

    u.TabSheet4 = panel(u.PageControl2, "TabSheet4");
    // Set on the whole page, so it shows wherever a child has no tool tip of its own; the two
    // field lists have one and show that instead.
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
        // The names in the braces and the Ui fields after them must stay in step. The panel
        // numbers follow no pattern: the strip of Panel5 is Panel7, and the strip of Panel6 is
        // Panel4.
        u.Panel5 = buildJoinHalf(u.Splitter2, {"Panel5", "Panel7", "CBLeftTables", QPoint(72, 8), "LVLeftTableFields"},
                                 u.Panel7, u.CBLeftTables, u.LVLeftTableFields);
        u.Panel6 =
            buildJoinHalf(u.Splitter2, {"Panel6", "Panel4", "CBRightTables", QPoint(78, 7), "LVRightTableFields"},
                          u.Panel4, u.CBRightTables, u.LVRightTableFields);
        u.Splitter2->setStretchFactor(0, 0); // Panel5 keeps its width, Panel6 takes the rest
        u.Splitter2->setStretchFactor(1, 1);
        // Sizes by weight: they add up to 625, and QSplitter spreads the difference to its real
        // width between the halves. TForm1 hands this splitter to restoreWindowPlacement later.
        u.Splitter2->setSizes({303, 322});

        u.Panel3 = panel(u.TabSheet4, "Panel3");
        u.Panel3->setFixedHeight(41);
        u.BtnUpdateSourceByJoin =
            named(new QPushButton(QStringLiteral("Add join to source"), u.Panel3), "BtnUpdateSourceByJoin");
        // Panel3 has no layout, so the button keeps this place when the window is resized.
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
        // The starting colour only: TForm1::applyTextColours hands this editor to the theme during
        // construction and again whenever the palette changes.
        p.setColor(QPalette::Text, QColor(0x00, 0x00, 0x80));
        u.MemoDelphiSource->setPalette(p);
    }
    // Long source lines stay whole and are reached with the horizontal bar.
    u.MemoDelphiSource->setLineWrapMode(QPlainTextEdit::NoWrap);
    u.MemoDelphiSource->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    u.MemoDelphiSource->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    u.MemoDelphiSource->setToolTip(
        QStringLiteral("Tab Sheet - DelphiSource - each time after the Query run Delphi Source that \r\n"
                       "represent dynamic Query creator will be display you may cut and paste it to your \r\n"
                       "delphi source.\r\n"));
    {
        // The language of the generated source, above the text.
        auto *l = new QVBoxLayout(u.TabSheet5);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        auto *top = new QHBoxLayout;
        top->setContentsMargins(4, 4, 4, 4);
        auto *label = new QLabel(QStringLiteral("Language:"), u.TabSheet5);
        u.CBSourceLanguage = named(new QComboBox(u.TabSheet5), "CBSourceLanguage");
        // The combo's own text is the chosen entry, so screen readers need this name to say what
        // is being chosen.
        u.CBSourceLanguage->setAccessibleName(QStringLiteral("Language"));
        label->setBuddy(u.CBSourceLanguage);
        top->addWidget(label);
        top->addWidget(u.CBSourceLanguage);
        top->addStretch();
        l->addLayout(top);
        l->addWidget(u.MemoDelphiSource);
    }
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

    u.TsPlan = panel(u.PageControl2, "TsPlan");
    u.LblPlan = named(new QLabel(u.TsPlan), "LblPlan");
    u.LblPlan->setTextInteractionFlags(Qt::TextSelectableByMouse);
    u.BtnCopyPlanText = named(new QPushButton(QStringLiteral("Copy as text"), u.TsPlan), "BtnCopyPlanText");
    u.BtnCopyPlanJson = named(new QPushButton(QStringLiteral("Copy as JSON"), u.TsPlan), "BtnCopyPlanJson");
    u.TvPlan = named(new QTreeWidget(u.TsPlan), "TvPlan");
    {
        auto *l = new QVBoxLayout(u.TsPlan);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(4, 2, 4, 2);
        // The stretch of 1 gives the label the spare width and pushes both copy buttons to the
        // right edge.
        row->addWidget(u.LblPlan, 1);
        row->addWidget(u.BtnCopyPlanText);
        row->addWidget(u.BtnCopyPlanJson);
        l->addLayout(row);
        l->addWidget(u.TvPlan);
    }
    u.PageControl2->addTab(u.TsPlan, QStringLiteral("Plan"));
    // The page shown at first, although it is not the first tab. TForm1 brings TabSheet3 forward
    // when a successful run returns columns.
    u.PageControl2->setCurrentWidget(u.TabSheet5);

    // Both widgets are already in the splitter, having been created as its children, and adding
    // one again moves it to the end. From (GroupBox2, lower) the first call gives (lower,
    // GroupBox2) and the second (GroupBox2, lower), so index 0 below is the editor.
    u.Splitter1->addWidget(u.GroupBox2);
    u.Splitter1->addWidget(lower);
    u.Splitter1->setStretchFactor(0, 0); // GroupBox2 keeps its height, the lower part takes the rest
    u.Splitter1->setStretchFactor(1, 1);
    // Set after both parts are in place, since the list is matched to them by position: 168 for
    // the editor, 300 for the lower part.
    u.Splitter1->setSizes({168, 300});
    sqlLayout->addWidget(u.Splitter1, 1);

    // A child of the SQL page and not the main window's own status bar, so it disappears with the
    // page when Help or Whats new ? is chosen.
    u.StatusBar1 = named(new QStatusBar(u.TabSheet2), "StatusBar1");
    u.StatusBar1->setFixedHeight(19);
    u.StatusBar1->setSizeGripEnabled(false);
    u.StatusPanel0 = named(new QLabel(u.StatusBar1), "StatusPanel0");
    // The fixed width keeps the transaction label beside it from shifting when this text changes
    // length.
    u.StatusPanel0->setFixedWidth(50);
    u.StatusBar1->addWidget(u.StatusPanel0);
    u.StatusTransaction = named(new QLabel(u.StatusBar1), "StatusTransaction");
    u.StatusBar1->addWidget(u.StatusTransaction);
    sqlLayout->addWidget(u.StatusBar1);
    u.PageControl1->addTab(u.TabSheet2, QStringLiteral("SQL"));
    // SQL is the third tab but the first page the user sees.
    u.PageControl1->setCurrentWidget(u.TabSheet2);
    repaintTabsOnlyWhenLaidOut(u.PageControl1);
    repaintTabsOnlyWhenLaidOut(u.PageControl2);

    // Left empty here; TForm1 passes it to the CatalogueController together with the editor.
    u.PopupMenu1 = named(new QMenu(&form), "PopupMenu1");

    u.File1 = named(form.menuBar()->addMenu(QStringLiteral("File")), "File1");
    u.MiNew = named(u.File1->addAction(QStringLiteral("New")), "MiNew");
    u.Open1 = named(u.File1->addAction(QStringLiteral("Open")), "Open1");
    u.Save1 = named(u.File1->addAction(QStringLiteral("Save")), "Save1");
    u.MiExportResult = named(u.File1->addAction(QStringLiteral("Export result…")), "MiExportResult");
    u.MiServer = named(u.File1->addAction(QStringLiteral("Server\u2026")), "MiServer");
    u.MiHistory = named(u.File1->addAction(QStringLiteral("History\u2026")), "MiHistory");
    u.N1 = named(u.File1->addSeparator(), "N1");
    u.Exit1 = named(u.File1->addAction(QStringLiteral("Exit")), "Exit1");

    // The schema browser: a dock beside the described page control, so none of it moves.
    u.DockSchema = named(new QDockWidget(QStringLiteral("Schema"), &form), "DockSchema");
    // DockWidgetFloatable is left out, so the panel can be closed or moved to the other side but
    // not detached into a window of its own.
    u.DockSchema->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    u.DockSchema->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    auto *schemaPanel = panel(u.DockSchema, "PanelSchema");
    u.EdtSchemaFilter = named(new QLineEdit(schemaPanel), "EdtSchemaFilter");
    u.EdtSchemaFilter->setPlaceholderText(QStringLiteral("Filter"));
    u.EdtSchemaFilter->setClearButtonEnabled(true);
    u.LblSchemaStatus = named(new QLabel(schemaPanel), "LblSchemaStatus");
    u.LblSchemaStatus->setWordWrap(false);
    u.TVSchema = named(new QTreeView(schemaPanel), "TVSchema");
    auto *schemaLayout = new QVBoxLayout(schemaPanel);
    schemaLayout->setContentsMargins(2, 2, 2, 2);
    schemaLayout->setSpacing(2);
    schemaLayout->addWidget(u.EdtSchemaFilter);
    schemaLayout->addWidget(u.LblSchemaStatus);
    schemaLayout->addWidget(u.TVSchema);
    // The panel's layout has to be installed before this call; Qt does not show a dock's content
    // whose layout comes later.
    u.DockSchema->setWidget(schemaPanel);
    // The left side is the default; TForm1 calls the schema controller's restoreLayout after this.
    form.addDockWidget(Qt::LeftDockWidgetArea, u.DockSchema);

    u.View1 = named(form.menuBar()->addMenu(QStringLiteral("View")), "View1");
    // The dock's own checkable action: it shows and hides the dock, and its tick follows when the
    // dock is closed by its button.
    u.MiSchema = named(u.DockSchema->toggleViewAction(), "MiSchema");
    u.MiSchema->setText(QStringLiteral("Schema"));
    u.MiSchema->setShortcut(QKeySequence(Qt::Key_F8));
    u.MiSchema->setShortcutContext(Qt::WindowShortcut);
    u.View1->addAction(u.MiSchema);

    // "*" and not "*.*": here a file name needs no dot to be "any file".
    u.OpenDialog1->filter = QStringLiteral("Sql (*.sql);;AnyFile (*)");
    u.SaveDialog1->filter = QStringLiteral("sql (*.sql);;AnyFiles (*)");

    // One tick a second. It is not started here but in TForm1::connectHandlers, once the
    // controllers its handler uses exist.
    u.Timer1 = named(new QTimer(&form), "Timer1");
    u.Timer1->setInterval(1000);

    // Window-wide, so they work from the parameter table and the grid too.
    u.ActRun = named(new QAction(QStringLiteral("Run"), &form), "ActRun");
    // Return is the key of the main block and Enter that of the keypad; Qt treats them as two
    // keys, so each needs its own sequence.
    u.ActRun->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_F9), QKeySequence(Qt::CTRL | Qt::Key_Return),
                            QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    u.ActRunStatement = named(new QAction(QStringLiteral("Run statement"), &form), "ActRunStatement");
    u.ActRunStatement->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter),
                                     QKeySequence(Qt::SHIFT | Qt::Key_F5)});
    u.ActRunScript = named(new QAction(QStringLiteral("Run script"), &form), "ActRunScript");
    u.ActRunScript->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    u.ActExplain = named(new QAction(QStringLiteral("Explain"), &form), "ActExplain");
    u.ActExplain->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    u.ActExplainAnalyze = named(new QAction(QStringLiteral("Explain analyze"), &form), "ActExplainAnalyze");
    u.ActExplainAnalyze->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    // The described File items have no shortcut keys; Ctrl+R is the window's.
    u.ActHistory = named(new QAction(QStringLiteral("History"), &form), "ActHistory");
    u.ActHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // A shortcut works only when its action belongs to a widget; adding the actions to the form
    // makes the keys work throughout the window.
    form.addActions({u.ActRun, u.ActRunStatement, u.ActRunScript, u.ActExplain, u.ActExplainAnalyze, u.ActHistory});
    // In the View menu, not the editor's right click, which stays the menu of tables and fields.
    u.View1->addSeparator();
    // The same action objects as in the window, so the menu and the keys trigger one handler.
    u.View1->addActions({u.ActExplain, u.ActExplainAnalyze});

    // Painted on the window's thread: see RectClipStyle.
    paintFramesUnderRectClips(u.PageControl1);
    paintFramesUnderRectClips(u.PageControl2);
    paintFramesUnderRectClips(u.GroupBox1);
    paintFramesUnderRectClips(u.GroupBox2);
    // findChildren searches all levels but finds only what exists at this moment, so the loop must
    // stay behind the last widget that brings scroll bars.
    for (QScrollBar *bar : form.findChildren<QScrollBar *>())
        paintFramesUnderRectClips(bar);
}

} // namespace talvane
