/*
 * Drives the application's window and its client classes for timed figures, on one thread and with
 * no user present. Window steps are started by calling the handlers or emitting the signals a user
 * would cause, and waitFor then handles events until the window reports the state wanted. One
 * dialog script collects the messages the window would have shown; it is read at the end of a
 * window step, and a message found there fails that step. Figures come back as a Sample or a
 * number, or as nullopt with the reason in `error`. The last two functions read the catalogue
 * without a window, for comparison with its rebuild.
 */
#include "Ours.h"
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include "Harness.h"
#include "app/UntMain.h"
#include "client/CatalogueReader.h"
#include "client/Server.h"
#include "client/Table.h"
#include "client/Worker.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "execution/Query.h"
#include "results/ResultModel.h"

using talvane::SqlEditor;

namespace bench {

namespace {

// Installed on the first call and kept until the process ends, so a first call has to come before
// anything that may show a dialog. `s` is declared before `installed`, which points at it, and is
// therefore destroyed after it.
talvane::DialogScript &script()
{
    static talvane::DialogScript s;
    static const talvane::ScopedDialogScript installed(&s);
    return s;
}

// Counts the paint events of the object it is installed on. Returning false passes each event on,
// so the widget still paints; true would swallow the very paint being waited for.
class PaintWatch : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Reading empties the script, so a message is reported once and cannot fail a later step as well.
// Two messages A and B become "A | B"; with none shown, `error` keeps its old content.
bool failedWith(QString *error)
{
    const QStringList shown = takeShownMessages();
    if (shown.isEmpty())
        return false;
    *error = shown.join(QStringLiteral(" | "));
    return true;
}

} // namespace

void useAppFolder(const QString &folder)
{
    talvane::setAppFolderForTesting(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    talvane::Server::instance().reloadConfig();
}

QStringList takeShownMessages()
{
    QStringList out;
    for (const auto &box : script().boxes)
        out << box.text;
    script().boxes.clear();
    return out;
}

std::unique_ptr<TForm1> makeWindow(QString *error)
{
    // Installs the dialog script before the window exists, and drops messages left by an earlier
    // step so that the check below sees this start-up alone.
    takeShownMessages();
    try {
        // Nothing restored at start-up: the figures time their own steps.
        talvane::writeSetting(QStringLiteral("LastDataBaseName"), QStringLiteral("-1"));
        talvane::writeSetting(QStringLiteral("InitialDir"), QString());
    } catch (const talvane::Error &e) {
        *error = e.message();
        return nullptr;
    }
    auto form = std::make_unique<TForm1>();
    form->show();
    form->ui.PageControl2->setCurrentWidget(form->ui.TabSheet3);
    // One round of events need not complete the start-up, which is why the functions that time a
    // run or a rebuild first wait for isStarting() to turn false.
    QCoreApplication::processEvents();
    // The window is destroyed on this path, so the caller gets none whose start-up has shown an
    // error.
    if (failedWith(error))
        return nullptr;
    return form;
}

// Needs no window: the names come straight from a CatalogueReader, and indexOf supplies the -1 for
// an unknown alias.
int aliasIndex(const QString &alias)
{
    talvane::CatalogueReader session;
    return int(session.aliasNames().indexOf(alias));
}

// `done` is tested before the first wait and again after each batch of events, so it must bear
// being called many times, and a state already reached returns true at once. The deadline is
// looked at only between batches: with 120 ms and no other events, the wakes at 50, 100 and 150 ms
// give false at about 150.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the wait now and then, should no event come.
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Blocks until an event comes instead of spinning, which would burn CPU time in the middle
        // of a measurement.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

namespace {

// The alias in the box and the text in the editor, as a user prepares a run.
void prepareRun(TForm1 &form, const QString &alias, const QString &sql)
{
    takeShownMessages();
    const int index = form.ui.CBAlias->findText(alias);
    if (index >= 0)
        form.ui.CBAlias->setCurrentIndex(index);
    // An alias missing from the list still becomes the text of the box, so the run is tried and
    // its own error reported.
    form.ui.CBAlias->setEditText(alias);
    form.ui.Memo1->setPlainText(sql);
    // Handles what the edits above have queued, so that this work falls before the run is started
    // and timed.
    QCoreApplication::processEvents();
}

} // namespace

// Measures three stretches from one start: the run until the query is no longer opening, the fetch
// until the rows are there, and the events and paint after that. The Sample is taken before the
// checks and before the repeats for `detail`, so neither adds to the figure. A query that did not
// open skips the fetch and is reported further down, where a message shown by the window takes
// precedence over the general text.
std::optional<Sample> runThroughWindow(TForm1 &form, const QString &alias, const QString &sql, qint64 wantRows,
                                       qint64 *fetched, QString *error, QString *detail)
{
    // A Run comes in a window that is up: the start-up steps, which reach the worker once the
    // window has painted, are no part of the run.
    waitFor([&] { return !form.isStarting(); });
    prepareRun(form, alias, sql);
    PaintWatch painted;
    // A table view draws its cells on its viewport, so the paint events to count arrive there and
    // not at the view itself.
    form.ui.DBGrid1->viewport()->installEventFilter(&painted);
    const std::int64_t start = nowNs();
    const Stopwatch clock;
    form.BtnRunClick();
    talvane::Query &query = *form.ui.ffQuery1;
    talvane::ResultModel *model = query.model();
    waitFor([&] { return !query.isOpening(); });
    const std::int64_t ran = nowNs();
    if (query.active()) {
        if (wantRows < 0)
            model->fetchToEnd();
        // The condition also drives the fetch: whenever the model is idle and short of `wantRows`,
        // it asks for more. With 1000 rows wanted from a result of 300, atEnd() ends the wait, and
        // the caller learns the number from `fetched`.
        waitFor([&] {
            if (wantRows >= 0 && model->rowCount() < wantRows && !model->isFetching())
                model->fetchMore();
            // The rows wanted are there, while the rest may still be read in the background.
            if (wantRows >= 0 && model->rowCount() >= wantRows)
                return true;
            return !model->isFetching() && model->atEnd();
        });
    }
    const std::int64_t fetchedAt = nowNs();
    // Pending layouts and posted events first, then the grid paints into the window at once
    // unless it already did: the platform's frame pacing is no work of ours.
    painted.count = 0;
    QCoreApplication::processEvents();
    if (painted.count == 0)
        form.ui.DBGrid1->viewport()->repaint();
    const Sample taken = clock.sample();
    const double ms = taken.ms;
    form.ui.DBGrid1->viewport()->removeEventFilter(&painted);
    if (painted.count == 0) {
        *error = QStringLiteral("the grid never painted");
        return std::nullopt;
    }
    // The third part is what remains of the total: a run of 12 ms and a fetch of 30 ms in a total
    // of 50 ms leave 8 ms for events and paint.
    if (detail) {
        *detail = QStringLiteral("run %1, fetch %2, events and paint %3")
                      .arg(double(ran - start) / 1e6, 0, 'f', 2)
                      .arg(double(fetchedAt - ran) / 1e6, 0, 'f', 2)
                      .arg(ms - double(fetchedAt - start) / 1e6, 0, 'f', 2);
        // Parts of the run done once more, outside the figure, to show their share.
        std::int64_t t = nowNs();
        form.ui.DBGrid1->resizeColumnsToContents();
        *detail += QStringLiteral("; again: column widths %1").arg(msSince(t), 0, 'f', 2);
        t = nowNs();
        form.BuildDelphiSource();
        *detail += QStringLiteral(", source %1").arg(msSince(t), 0, 'f', 2);
        t = nowNs();
        form.ui.DBGrid1->viewport()->repaint();
        *detail += QStringLiteral(", grid repaint %1").arg(msSince(t), 0, 'f', 2);
        // Opens the same statement on a worker of its own, to show the cost of the open without
        // the window's handling around it.
        talvane::Worker worker;
        talvane::Query alone(worker);
        alone.setDatabaseName(alias);
        alone.setSql(sql);
        t = nowNs();
        alone.open();
        waitFor([&] { return !alone.isOpening(); });
        *detail += alone.active() ? QStringLiteral(", query open alone %1").arg(msSince(t), 0, 'f', 2)
                                  : QStringLiteral(", query open alone failed");
    }

    if (failedWith(error))
        return std::nullopt;
    const talvane::ResultModel *rows = form.ui.ffQuery1->model();
    *fetched = rows ? rows->fetchedRows() : 0;
    if (!model || !form.ui.ffQuery1->active()) {
        *error = QStringLiteral("the query did not open");
        return std::nullopt;
    }
    return taken;
}

std::optional<Sample> catalogueRebuild(TForm1 &form, const QString &alias, int expectTables, QString *error)
{
    takeShownMessages();
    // The alias list comes from the worker after the window is shown.
    waitFor([&] { return !form.isStarting() && !form.isWorking(); });
    const int index = form.ui.CBAlias->findText(alias);
    if (index < 0) {
        *error = QStringLiteral("alias %1 not listed").arg(alias);
        return std::nullopt;
    }
    // Selected before the clock starts; the figure then covers the handler called below until the
    // window is idle again.
    form.ui.CBAlias->setCurrentIndex(index);
    const Stopwatch clock;
    form.CBAliasChange();
    waitFor([&] { return !form.isWorking(); });
    const Sample taken = clock.sample();
    if (failedWith(error))
        return std::nullopt;
    // Past a few thousand tables the menu fills in slices after the rest is shown.
    waitFor([&] { return form.ui.PopupMenu1->actions().size() >= expectTables; }, 60000);
    // The wait ends at or above the expected count, while this asks for equality: with 500 tables
    // expected, a menu of 501 fails just as one of 499 does. The sample is already taken, so late
    // menu slices are checked but not timed.
    if (form.ui.PopupMenu1->actions().size() != expectTables) {
        *error = QStringLiteral("menu holds %1 tables").arg(form.ui.PopupMenu1->actions().size());
        return std::nullopt;
    }
    return taken;
}

std::optional<Sample> stopThroughWindow(TForm1 &form, const QString &alias, const QString &sql, int afterMs,
                                        QString *error)
{
    prepareRun(form, alias, sql);
    form.BtnRunClick();
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(afterMs);
    // Waiting by handling events lets the run proceed meanwhile. `sql` has to outlast `afterMs`,
    // as a run that is already over gives an error and not a very fast stop.
    waitFor([&] { return !pause.isActive(); });
    if (!form.isWorking()) {
        *error = QStringLiteral("the run ended before Esc: %1").arg(takeShownMessages().join(QStringLiteral(" | ")));
        return std::nullopt;
    }
    auto *esc = form.findChild<QShortcut *>();
    // Emitting activated() reaches the connected slots even when the shortcut is disabled, so its
    // state and key are checked first. Otherwise the figure could time a stop that no key press
    // would cause.
    if (!esc || !esc->isEnabled() || esc->key() != QKeySequence(Qt::Key_Escape)) {
        *error = QStringLiteral("no Esc shortcut while the run is on");
        return std::nullopt;
    }
    const Stopwatch clock;
    emit esc->activated();
    waitFor([&] { return !form.isWorking(); });
    const Sample taken = clock.sample();
    if (failedWith(error))
        return std::nullopt;
    // An idle window alone does not prove a stop, since the run may have finished by itself just
    // before Esc took effect. The label tells the two apart, so this text must match what the
    // window writes.
    if (!form.ui.LblRowCount->text().startsWith(QStringLiteral("Run stopped after"))) {
        *error = QStringLiteral("the run did not end as stopped: ") + form.ui.LblRowCount->text();
        return std::nullopt;
    }
    return taken;
}

std::optional<double> paintGapsDuringRun(TForm1 &form, const QString &alias, const QString &sql, int seconds,
                                         double *latestPaint, QString *error)
{
    const bool running = !sql.isEmpty();
    if (running)
        prepareRun(form, alias, sql);
    // Every paint of any widget, and the moment of each resize.
    struct Watch : QObject {
        std::int64_t lastPaint = 0;
        std::int64_t pendingResize = 0;
        double longestGap = 0;
        double longestWait = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() != QEvent::Paint)
                return false;
            const std::int64_t now = nowNs();
            // The first paint has no predecessor and only sets the mark. Paints at 10, 26 and 90
            // ms give gaps of 16 and 64, of which 64 is kept.
            if (lastPaint)
                longestGap = std::max(longestGap, double(now - lastPaint) / 1e6);

            lastPaint = now;
            if (pendingResize) {
                longestWait = std::max(longestWait, double(now - pendingResize) / 1e6);
                pendingResize = 0;
            }
            return false;
        }
    } watch;
    if (running)
        form.BtnRunClick();
    // The base of each step, put back at the end. Steps 1 to 4 add 12x8, 24x16, 36x24 and nothing,
    // and then the cycle repeats.
    const QSize size = form.size();
    int step = 0;
    QTimer resizer;
    resizer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&resizer, &QTimer::timeout, &form, [&] {
        ++step;
        // The mark stays at the oldest resize not yet followed by a paint: resizes at 0 and 50 ms
        // with one paint at 70 count as a wait of 70, not 20.
        if (!watch.pendingResize)
            watch.pendingResize = nowNs();
        // Four sizes in turn: two resizes that meet in one event still change the size.
        form.resize(size + QSize(step % 4 * 12, step % 4 * 8));
    });
    QCoreApplication::instance()->installEventFilter(&watch);
    resizer.start(50);
    const std::int64_t begun = nowNs();
    waitFor([&] { return msSince(begun) >= seconds * 1000.0 || (running && !form.isWorking()); });
    resizer.stop();
    QCoreApplication::instance()->removeEventFilter(&watch);
    // Read before Esc goes out, because a stopped run is no longer working and would look like a
    // statement that ended early. With an empty `sql` there is no run to lose, so this holds.
    const bool stillRunning = !running || form.isWorking();
    if (auto *esc = form.findChild<QShortcut *>())
        emit esc->activated();
    waitFor([&] { return !form.isWorking(); });
    form.resize(size);
    if (failedWith(error))
        return std::nullopt;
    if (!stillRunning) {
        *error = QStringLiteral("the statement ended before %1 s").arg(seconds);
        return std::nullopt;
    }
    *latestPaint = watch.longestWait;
    return watch.longestGap;
}

std::optional<Sample> tableByTable(const QString &alias, int expectTables, QString *error)
{
    const Stopwatch clock;
    try {
        talvane::CatalogueReader session;
        talvane::Table table;
        table.setDatabaseName(alias);
        const QStringList names = session.tableNames(alias);
        qint64 fields = 0;
        for (const QString &name : names) {
            // The one Table object serves for each name in turn and is closed before it gets the
            // next.
            table.close();
            table.setTableName(name);
            table.open();
            fields += table.fieldNames().size();
        }
        table.close();
        // The right number of tables with no field among them is a failure too, since reading the
        // fields is the work being timed.
        if (names.size() != expectTables || fields == 0) {
            *error = QStringLiteral("read %1 tables, %2 fields").arg(names.size()).arg(fields);
            return std::nullopt;
        }
    } catch (const talvane::Error &e) {
        *error = e.message();
        return std::nullopt;
    }
    return clock.sample();
}

std::optional<Sample> schemaQuery(const QString &alias, int expectTables, QString *error)
{
    // Started before the reader is built, as in tableByTable, so both times include setting up the
    // session.
    const Stopwatch clock;
    try {
        talvane::CatalogueReader session;
        const QList<talvane::TableSchema> schema = session.schema(alias);
        if (schema.size() != expectTables) {
            *error = QStringLiteral("read %1 tables").arg(schema.size());
            return std::nullopt;
        }
    } catch (const talvane::Error &e) {
        *error = e.message();
        return std::nullopt;
    }
    return clock.sample();
}

} // namespace bench
