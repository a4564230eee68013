#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include "Harness.h"

class TForm1;

namespace bench {

// Points the program at an app folder (its Client.ini, Param.ini) and reloads the client's settings.
void useAppFolder(const QString &folder);

// A fresh window as the user sees it at start-up (no alias restored, no document), shown, with
// the result page in front. Fails when start-up showed an error.
std::unique_ptr<TForm1> makeWindow(QString *error);

// Blocking dialogs are answered in advance; this gives the messages shown since the last call.
QStringList takeShownMessages();

// Runs `sql` on `alias` through BtnRunClick. Time until the grid holds `wantRows` rows
// (or every row when wantRows < 0) and has painted; `fetched` gets the rows the model holds,
// `detail` (when given) where the time went.
std::optional<Sample> runThroughWindow(TForm1 &form, const QString &alias, const QString &sql, qint64 wantRows,
                                       qint64 *fetched, QString *error, QString *detail = nullptr);

// The catalogue rebuild of the window with `alias` selected.
std::optional<Sample> catalogueRebuild(TForm1 &form, const QString &alias, int expectTables, QString *error);

// The rebuild's reading done one table at a time through the client: list the tables, then open
// each table to read its fields.
std::optional<Sample> tableByTable(const QString &alias, int expectTables, QString *error);

// The client's single catalogue query alone (no menu).
std::optional<Sample> schemaQuery(const QString &alias, int expectTables, QString *error);

// The alias's index in the window's alias list, or -1.
int aliasIndex(const QString &alias);

// Handles this thread's events until done() holds; false after timeoutMs.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 600000);

// Runs `sql` through the window, presses Esc after afterMs and times from Esc until the window is
// idle with the run ended. Fails when the run did not end as stopped.
std::optional<Sample> stopThroughWindow(TForm1 &form, const QString &alias, const QString &sql, int afterMs,
                                        QString *error);

// Runs `sql` through the window for `seconds` while the window is resized every 50 ms, then stops
// it; the longest gap between two paint events handled meanwhile (ms). `latestPaint` gets the
// longest wait from a resize to the paint after it. An empty sql resizes the idle window.
std::optional<double> paintGapsDuringRun(TForm1 &form, const QString &alias, const QString &sql, int seconds,
                                         double *latestPaint, QString *error);

} // namespace bench
