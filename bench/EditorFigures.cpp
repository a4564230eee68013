#include "EditorFigures.h"
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include "Harness.h"
#include "assist/ui/CompletionPopup.h"
#include "assist/ui/EditorController.h"
#include "common/ui/FindBar.h"
#include "common/ui/SqlEditor.h"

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

// The SQL editor as the window has it: highlighting, line numbers, completion, find bar; or a
// plain text editor with the same text (the peer).
struct EditorUnderTest {
    QWidget window;
    QPlainTextEdit *editor = nullptr;
    std::unique_ptr<talvane::EditorController> controller;
    PaintCounter paints;

    EditorUnderTest(bool ours, const QString &text, const QList<talvane::TableSchema> &schema = {})
    {
        window.resize(900, 600);
        auto *layout = new QVBoxLayout(&window);
        if (ours) {
            auto *sql = new SqlEditor(&window);
            auto *findBar = new talvane::FindBar(sql, &window);
            auto *run = new QPushButton(QStringLiteral("Run"), &window);
            layout->addWidget(sql);
            layout->addWidget(findBar);
            layout->addWidget(run);
            editor = sql;
            controller = std::make_unique<talvane::EditorController>(sql, findBar, run);
            controller->setSchema(schema);
        } else {
            // The same room for the text as ours has.
            editor = new QPlainTextEdit(&window);
            layout->addWidget(editor);
            layout->addWidget(new QPushButton(QStringLiteral("Run"), &window));
        }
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

    void caretAtLine(int line)
    {
        QTextCursor c(editor->document()->findBlockByNumber(line));
        editor->setTextCursor(c);
        editor->centerCursor();
        settle();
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

// Types a name and takes it back again, over and over, in a line in the middle of the text:
// "cus" opens completion (tables, fields, keywords) in our editor.
KeyTimes typing(EditorUnderTest &e, int rounds)
{
    e.caretAtLine(e.editor->blockCount() / 2 + 2);
    QList<double> times;
    const QList<std::pair<Qt::Key, QString>> keys{{Qt::Key_C, QStringLiteral("c")}, {Qt::Key_U, QStringLiteral("u")},
                                                  {Qt::Key_S, QStringLiteral("s")}, {Qt::Key_Backspace, QString()},
                                                  {Qt::Key_Backspace, QString()},   {Qt::Key_Backspace, QString()}};
    for (int r = 0; r < rounds; ++r) {
        for (const auto &[key, text] : keys)
            times << keyToPaint(e.editor, e.paints, key, text);
    }
    const double worst = *std::max_element(times.begin(), times.end());
    return {median(times), worst};
}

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

bool keystroke(const Options &opt, int lines, const QString &name)
{
    const QString text = sqlLines(lines);
    const QList<talvane::TableSchema> schema = manyTables(200, 10);
    KeyTimes ours, peer;
    {
        EditorUnderTest e(true, text, schema);
        if (e.editor->toPlainText().size() != text.size()) {
            printFailure(name, QStringLiteral("the editor changed the text"));
            return false;
        }
        ours = typing(e, 10 * opt.runs);
        if (e.editor->toPlainText() != text) {
            printFailure(name, QStringLiteral("typing and taking back left a different text"));
            return false;
        }
    }
    {
        EditorUnderTest e(false, text);
        peer = typing(e, 10 * opt.runs);
    }
    printFigure(name, ours.median, peer.median);
    printFigure(name + QStringLiteral("_worst"), ours.worst, peer.worst);
    return true;
}

// From the second letter of a name to the popup painted with its candidates; the goal is 30 ms.
bool completion(const Options &opt, const QString &name)
{
    const QList<talvane::TableSchema> schema = manyTables(5000, 10);
    EditorUnderTest e(true, QStringLiteral("select *\nfrom \nwhere 1 = 1"), schema);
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

int editorFigures(const Options &opt, const std::function<bool(const QString &)> &wanted)
{
    int failures = 0;
    if (wanted(QStringLiteral("S9_keystroke_10k")))
        failures += !keystroke(opt, 10000, QStringLiteral("S9_keystroke_10k"));
    if (wanted(QStringLiteral("S9_keystroke_100k")))
        failures += !keystroke(opt, 100000, QStringLiteral("S9_keystroke_100k"));
    if (wanted(QStringLiteral("S12_complete_5000")))
        failures += !completion(opt, QStringLiteral("S12_complete_5000"));
    return failures;
}

} // namespace bench
