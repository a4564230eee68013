#include "EditorFigures.h"
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include "Harness.h"
#include "Ours.h"
#include "app/UntMain.h"
#include "assist/ui/CompletionPopup.h"
#include "assist/ui/EditorController.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/ui/FindBar.h"
#include "common/ui/MemoEdit.h"
#include "common/ui/SqlEditor.h"
#include "history/Journal.h"
#include "history/ui/JournalController.h"

using talvane::SqlEditor;

namespace bench {

namespace {

// SQL of the given number of lines: statements with comments, strings, numbers and parameters,
// about 50 characters a line.
QString sqlLines(int lines)
{
    static const char *const pattern[] = {
        "-- orders of a customer, block %1",
        "select c.name, o.total, 'label %1' as label",
        "from customers c join orders o on o.customer_id = c.id",
        "where o.total > %1 and c.name like :pattern",
        "  /* newest first */ order by o.id desc;",
    };
    QString text;
    text.reserve(qsizetype(lines) * 52);
    for (int i = 0; i < lines; ++i) {
        const QString line = QString::fromLatin1(pattern[i % 5]);
        text += line.contains(QLatin1String("%1")) ? line.arg(i / 5) : line;
        text += u'\n';
    }
    return text;
}

// The SQL editor with its controller: highlighting, line numbers, completion, find bar.
struct EditorUnderTest {
    QWidget window;
    QPlainTextEdit *editor = nullptr;
    std::unique_ptr<talvane::EditorController> controller;
    PaintCounter paints;

    EditorUnderTest(const QString &text, const QList<talvane::TableSchema> &schema)
    {
        window.resize(900, 600);
        auto *layout = new QVBoxLayout(&window);
        auto *sql = new SqlEditor(&window);
        auto *findBar = new talvane::FindBar(sql, &window);
        auto *run = new QPushButton(QStringLiteral("Run"), &window);
        layout->addWidget(sql);
        layout->addWidget(findBar);
        layout->addWidget(run);
        editor = sql;
        controller = std::make_unique<talvane::EditorController>(sql, findBar, run);
        controller->setSchema(schema);
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        editor->setPlainText(text);
        editor->viewport()->installEventFilter(&paints);
        window.show();
        editor->setFocus();
        settle();
    }

    // Lets the delayed work (the first highlighting, layout) run to its end.
    static void settle()
    {
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

// One key, from its press to the end of the paint it causes in watched (at most one second).
double keyToPaint(QPlainTextEdit *editor, PaintCounter &watched, Qt::Key key, const QString &text)
{
    const int before = watched.paints;
    QElapsedTimer clock;
    clock.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &release);
    while (watched.paints == before && clock.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return double(clock.nsecsElapsed()) / 1e6;
}

struct KeyTimes {
    double median = 0;
    double worst = 0;
};

QList<talvane::TableSchema> manyTables(int count, int fields)
{
    QList<talvane::TableSchema> tables;
    tables.reserve(count);
    for (int t = 0; t < count; ++t) {
        talvane::TableSchema table;
        table.name = QStringLiteral("t_%1").arg(t);
        for (int f = 0; f < fields; ++f)
            table.fields << QStringLiteral("field_%1").arg(f);
        tables << table;
    }
    return tables;
}

// Types into the window's own editor, Memo1, with everything a key reaches there: highlighting,
// the gutter, completion over the restored alias's catalogue, the key-down handler and the
// modified flag, the crash journal, the caret position in the status bar. The peer is a plain
// text editor of the same size, font and text. (An earlier version typed into the editor and
// its controller alone, which left out what the window adds to a key.)
struct WindowUnderTest {
    std::unique_ptr<TForm1> form;
    PaintCounter paints;
    QString appFolder;

    ~WindowUnderTest()
    {
        form.reset();
        // A window ended without closing leaves its journal; the next start-up would offer it.
        for (const QString &journal : talvane::journalFiles(appFolder))
            QFile::remove(journal);
    }

    bool open(const EngineSetup &e, const QString &text, QString *error)
    {
        appFolder = e.appFolder.endsWith(u'/') ? e.appFolder : e.appFolder + u'/';
        useAppFolder(e.appFolder);
        try {
            talvane::writeSetting(QStringLiteral("LastDataBaseName"), QString::number(aliasIndex(e.catalogueAlias)));
            talvane::writeSetting(QStringLiteral("LastDataBaseTitle"), e.catalogueAlias);
            talvane::writeSetting(QStringLiteral("InitialDir"), QString());
        } catch (const talvane::Error &err) {
            *error = err.message();
            return false;
        }
        takeShownMessages();
        form = std::make_unique<TForm1>();
        form->show();
        if (!waitFor([&] { return !form->isStarting(); }, 60000)) {
            *error = QStringLiteral("the start-up did not end");
            return false;
        }
        if (const QStringList shown = takeShownMessages(); !shown.isEmpty()) {
            *error = shown.join(QStringLiteral(" | "));
            return false;
        }
        talvane::replaceMemoText(form->ui.Memo1, text);
        form->ui.Memo1->viewport()->installEventFilter(&paints);
        form->ui.Memo1->setFocus();
        EditorUnderTest::settle();
        return true;
    }
};

void caretAtMiddle(QPlainTextEdit *editor)
{
    QTextCursor c(editor->document()->findBlockByNumber(editor->blockCount() / 2 + 2));
    editor->setTextCursor(c);
    editor->centerCursor();
    EditorUnderTest::settle();
}

// Types a name and takes it back again in a line in the middle of the text, `rounds` times and
// then on until minMs have passed: "cus" opens completion. The lines of this pattern are the
// widest, so taking the letters back narrows the widest line.
KeyTimes typeRounds(QPlainTextEdit *editor, PaintCounter &paints, int rounds, int minMs, int *typed)
{
    caretAtMiddle(editor);
    QList<double> times;
    const QList<std::pair<Qt::Key, QString>> keys{{Qt::Key_C, QStringLiteral("c")}, {Qt::Key_U, QStringLiteral("u")},
                                                  {Qt::Key_S, QStringLiteral("s")}, {Qt::Key_Backspace, QString()},
                                                  {Qt::Key_Backspace, QString()},   {Qt::Key_Backspace, QString()}};
    QElapsedTimer clock;
    clock.start();
    int r = 0;
    for (; r < rounds || clock.elapsed() < minMs; ++r) {
        for (const auto &[key, text] : keys)
            times << keyToPaint(editor, paints, key, text);
    }
    *typed = r;
    return {median(times), *std::max_element(times.begin(), times.end())};
}

bool keystroke(const Options &opt, const EngineSetup &e, int lines, const QString &name)
{
    const QString text = sqlLines(lines);
    KeyTimes ours, peer;
    int rounds = 0;
    QFont font;
    QSize size;
    {
        WindowUnderTest w;
        QString error;
        if (!w.open(e, text, &error)) {
            printFailure(name, error);
            return false;
        }
        QPlainTextEdit *memo = w.form->ui.Memo1;
        if (talvane::memoText(memo) != text) {
            printFailure(name, QStringLiteral("the editor changed the text"));
            return false;
        }
        // Past the crash journal's delay, so that its writing falls among the keys.
        ours = typeRounds(memo, w.paints, 10 * opt.runs, talvane::JournalController::DelayMs + 500, &rounds);
        if (talvane::memoText(memo) != text) {
            printFailure(name, QStringLiteral("typing and taking back left a different text"));
            return false;
        }
        font = memo->font();
        size = memo->size();
    }
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *editor = new QPlainTextEdit(&window);
        layout->addWidget(editor);
        editor->setFont(font);
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        editor->setPlainText(text);
        window.resize(size);
        PaintCounter paints;
        editor->viewport()->installEventFilter(&paints);
        window.show();
        editor->setFocus();
        EditorUnderTest::settle();
        int peerRounds = 0;
        peer = typeRounds(editor, paints, rounds, 0, &peerRounds);
    }
    printFigure(name, ours.median, peer.median);
    printFigure(name + QStringLiteral("_worst"), ours.worst, peer.worst);
    return true;
}

// From the second letter of a name to the popup painted with its candidates; the goal is 30 ms.
bool completion(const Options &opt, const QString &name)
{
    const QList<talvane::TableSchema> schema = manyTables(5000, 10);
    EditorUnderTest e(QStringLiteral("select *\nfrom \nwhere 1 = 1"), schema);
    QTextCursor c(e.editor->document());
    c.setPosition(QStringLiteral("select *\nfrom ").size());
    e.editor->setTextCursor(c);
    talvane::CompletionPopup *popup = e.controller->completionPopup();
    PaintCounter popupPaints;
    popup->list()->viewport()->installEventFilter(&popupPaints);
    QList<double> times;
    for (int r = 0; r < 10 * opt.runs; ++r) {
        keyToPaint(e.editor, e.paints, Qt::Key_T, QStringLiteral("t"));
        times << keyToPaint(e.editor, popupPaints, Qt::Key_Underscore, QStringLiteral("_"));
        if (!popup->isOpen() || popup->items().size() < 5000) {
            printFailure(name, QStringLiteral("the popup did not open with the 5000 tables"));
            return false;
        }
        keyToPaint(e.editor, e.paints, Qt::Key_Escape, QString());
        keyToPaint(e.editor, e.paints, Qt::Key_Backspace, QString());
        keyToPaint(e.editor, e.paints, Qt::Key_Backspace, QString());
    }
    printFigure(name, median(times), 30.0);
    return true;
}

} // namespace

int editorFigures(const Options &opt, const QList<EngineSetup> &engines,
                  const std::function<bool(const QString &)> &wanted)
{
    int failures = 0;
    const auto lite = std::find_if(engines.begin(), engines.end(),
                                   [](const EngineSetup &e) { return e.name == QLatin1String("sqlite"); });
    for (const auto &[lines, name] : {std::pair{10000, QStringLiteral("S9_keystroke_10k")},
                                      std::pair{100000, QStringLiteral("S9_keystroke_100k")}}) {
        if (!wanted(name))
            continue;
        if (lite == engines.end()) {
            printNote(QStringLiteral("%1 types into the window on the SQLite aliases: skipped").arg(name));
            continue;
        }
        failures += !keystroke(opt, *lite, lines, name);
    }
    if (wanted(QStringLiteral("S12_complete_5000")))
        failures += !completion(opt, QStringLiteral("S12_complete_5000"));
    return failures;
}

} // namespace bench
