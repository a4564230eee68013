/*
 * Measures searching and recording in a history database of 100,000 entries. historyFigures has
 * ensureHistory fill the database before either measurement opens it. The search figure joins a
 * real window to a history service and sends it key events, turning the event loop by hand until
 * the answer is painted. The record figure times handing an entry to the service apart from
 * writing one to the store. Those runs add entries to the same database, but their statement does
 * not hold the rare word the search looks for.
 */
#include "HistoryFigures.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>
#include "Harness.h"
#include "execution/ParamGrid.h"
#include "history/HistoryService.h"
#include "history/HistoryStore.h"
#include "history/ui/DocumentText.h"
#include "history/ui/HistoryController.h"
#include "history/ui/HistoryWindow.h"

namespace bench {

namespace {

constexpr int Entries = 100000;
// ensureHistory puts this word into a single entry. Its last letter has to match the Qt::Key_R
// that keyToList sends.
const QString RareWord = QStringLiteral("zanzibar");

// Handles pending events in 20 rounds of up to 10 ms each, so late answers and repaints are done
// before anything is timed.
void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The last letter of the rare word typed into the field holding the rest, to the list painted
// with the one entry that holds it (at most two seconds).
double keyToList(talvane::HistoryWindow &window, PaintCounter &paints)
{
    window.searchField()->setText(RareWord.chopped(1));
    QElapsedTimer wait;
    wait.start();
    // Waits for the list to be empty, so that the one row seen later comes from the completed
    // word. After two seconds it goes on regardless.
    while (window.model()->rowCount() != 0 && wait.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle();
    const QString letter = RareWord.right(1);
    // Taken after settle, so repaints left over from the shorter word are not mistaken for the one
    // being timed.
    const int before = paints.paints;
    QElapsedTimer clock;
    clock.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, letter);
    // sendEvent returns only when the field has handled the key, so that work falls within the
    // timed span.
    QApplication::sendEvent(window.searchField(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_R, Qt::NoModifier, letter);
    QApplication::sendEvent(window.searchField(), &release);
    // The row count alone is not enough, since the model changes before the list is drawn; a paint
    // has to follow as well. On a timeout the function still returns the elapsed time, and search
    // checks the row count itself.
    while ((window.model()->rowCount() != 1 || paints.paints == before) && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return double(clock.nsecsElapsed()) / 1e6;
}

bool search(const Options &opt, const QString &folder, const QString &name)
{
    talvane::HistoryService service(folder, 0, true);
    talvane::HistoryWindow window;
    // As the history window's controller does: only the answer to the latest keystroke is shown.
    quint64 generation = 0;
    QObject::connect(&window, &talvane::HistoryWindow::searchChanged, &window, [&](const QString &needle) {
        // Each search keeps its own number by value. If search 1 answers after search 2 has begun,
        // 1 no longer equals generation and the result is dropped.
        const quint64 mine = ++generation;
        service.search(needle, [&, mine](const QList<talvane::HistorySummary> &found) {
            if (mine == generation)
                window.showEntries(found);
        });
    });
    PaintCounter paints;
    // The filter sits on the viewport because a scrolling view receives its paint events there,
    // not on the view itself.
    window.list()->viewport()->installEventFilter(&paints);
    window.show();
    settle();
    QList<double> times;
    for (int r = 0; r < 5 * opt.runs; ++r) {
        times << keyToList(window, paints);
        if (window.model()->rowCount() != 1) {
            printFailure(name, QStringLiteral("the search did not find the one entry"));
            return false;
        }
    }
    // The peer here is the goal in ms, so a ratio below 1 means it was met: 15 ms gives 0.500.
    printFigure(name, median(times), 30.0);
    return true;
}

// On the window's thread: the parameter rows read, the server named, the entry handed over.
bool record(const Options &opt, const QString &folder, const QString &name)
{
    talvane::ParamGrid grid;
    // Column 0 takes the name, column 1 the type and column 2 the value; the rows are filled from
    // 1 on.
    for (int r = 1; r <= 5; ++r) {
        grid.setCell(0, r, QStringLiteral("p%1").arg(r));
        grid.setCell(1, r, QStringLiteral("Integer"));
        grid.setCell(2, r, QString::number(r));
    }
    const QString text = QStringLiteral("select * from orders where customer_id = :p1 and total > :p2");
    QList<double> handed, written;
    {
        // The block ends the service's life before the store below opens the same database, so the
        // two do not overlap.
        talvane::HistoryService service(folder, 0, true);
        for (int r = 0; r < 20 * opt.runs; ++r) {
            QElapsedTimer clock;
            // Started before the entry is built, since reading the grid and naming the server are
            // part of what a run pays.
            clock.start();
            talvane::HistoryEntry e;
            e.time = QDateTime::currentDateTime();
            e.alias = QStringLiteral("bench");
            e.server = talvane::HistoryController::serverText();
            e.text = text;
            e.params = talvane::paramRowsOf(grid);
            e.outcome = QStringLiteral("3 rows fetched");
            service.record(e);
            handed << double(clock.nsecsElapsed()) / 1e6;
        }
        // Outside the clock, so waiting for the queued entries does not count towards the figure.
        service.flush();
    }
    // The history thread's share, for the note: one entry written into 100,000.
    talvane::HistoryStore store(folder + QStringLiteral("history.db"), 0);
    for (int r = 0; r < 20 * opt.runs; ++r) {
        talvane::HistoryEntry e;
        e.alias = QStringLiteral("bench");
        e.text = text;
        e.params = talvane::paramRowsOf(grid);
        // Here the clock starts after the entry is built, leaving just the store's write.
        QElapsedTimer clock;
        clock.start();
        if (auto error = store.record(e)) {
            printFailure(name, *error);
            return false;
        }
        written << double(clock.nsecsElapsed()) / 1e6;
    }
    printFigure(name, median(handed), 2.0);
    printNote(QStringLiteral("%1: the write itself, on the history thread, %2 ms (median)")
                  .arg(name)
                  .arg(median(written), 0, 'f', 2));
    return true;
}

} // namespace

// Adds only what is lacking: with 40,000 entries present and 100,000 asked for, it writes indices
// 40,000 to 99,999. A history that is already larger is left as it is.
bool ensureHistory(const QString &folder, int entries, QString *error)
{
    QDir().mkpath(folder);
    talvane::HistoryStore store(QDir(folder).filePath(QStringLiteral("history.db")), 0);
    const qint64 have = store.count(error);
    if (have >= entries)
        return true;
    QList<talvane::HistoryEntry> batch;
    // The content follows from the index alone. For 100,000 entries, index 33333 gets the rare
    // word, every third entry the alias demo, and the parameter runs from 0 to 499.
    for (qint64 i = have; i < entries; ++i) {
        talvane::HistoryEntry e;
        e.alias = i % 3 ? QStringLiteral("bench_t") : QStringLiteral("demo");
        e.server = folder;
        e.text = i == entries / 3 ? QStringLiteral("select *\nfrom %1_trade where id = :id").arg(RareWord)
                                  : QStringLiteral("select o.id, o.total\nfrom orders o\nwhere o.customer_id = %1"
                                                   " and o.total > :minimum\norder by o.id desc")
                                        .arg(i);
        e.params = {{QStringLiteral("minimum"), QStringLiteral("Double"), QString::number(i % 500)}};
        e.outcome = QStringLiteral("%1 rows fetched").arg(i % 1000);
        batch.append(e);
    }
    if (auto failure = store.recordAll(batch)) {
        if (error)
            *error = *failure;
        return false;
    }
    return true;
}

int historyFigures(const Options &opt, const std::function<bool(const QString &)> &wanted)
{
    const bool searchWanted = wanted(QStringLiteral("S17_history_search"));
    const bool recordWanted = wanted(QStringLiteral("S17_history_record"));
    // Leaves before the history is built, which would be wasted work when neither figure is
    // selected.
    if (!searchWanted && !recordWanted)
        return 0;
    // The trailing slash is needed, because record appends the file name directly to this string.
    const QString folder = opt.dataDir + QStringLiteral("/history/");
    QString error;
    if (!ensureHistory(folder, Entries, &error)) {
        printFailure(QStringLiteral("S17_history"), error);
        return 1;
    }
    int failures = 0;
    // A false result counts as 1, so the sum is the number of failed figures.
    if (searchWanted)
        failures += !search(opt, folder, QStringLiteral("S17_history_search"));
    if (recordWanted)
        failures += !record(opt, folder, QStringLiteral("S17_history_record"));
    return failures;
}

} // namespace bench
