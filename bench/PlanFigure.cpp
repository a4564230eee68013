/*
 * Fetches the plan of a large query once through the program's own explain, then times how long a
 * Plan page takes to show it. explainOnce turns the answer, which comes through a callback, into a
 * plain return value by handling events until it arrives. planRender builds a page with the
 * widgets PlanController works on and shows the same plan there again and again. The engine's own
 * time is in no figure, as the answer is there before the clock starts.
 */
#include "PlanFigure.h"
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include "Harness.h"
#include "client/ParamScanner.h"
#include "client/Worker.h"
#include "execution/Plan.h"
#include "execution/Query.h"
#include "execution/ui/PlanController.h"

namespace bench {

namespace {

// The PostgreSQL branches need more than a bare select to reach the 1,000 nodes planRender asks
// for: a limit over a function scan gives at least two nodes each, so 500 branches suffice. Both
// %1 marks take the same number, so branch 3 reads generate_series(3, 3).
QString unionOf500(bool pg)
{
    QStringList selects;
    for (int i = 1; i <= 500; ++i)
        selects << (pg ? QStringLiteral("(select g from generate_series(%1, %1) g limit 1)").arg(i)
                       : QStringLiteral("select %1").arg(i));
    return selects.join(QStringLiteral(" union all "));
}

// The engine's plan through the program's own explain, as the window gets it.
std::optional<talvane::Plan> explainOnce(const EngineSetup &e, const QString &sql, QString *error)
{
    talvane::Worker worker;
    talvane::Query query(worker);
    query.setDatabaseName(e.rowsAlias);
    talvane::ParamList params;
    params.rebuild(talvane::scanParams(sql));
    std::optional<talvane::Plan> plan;
    bool answered = false;
    // Both callbacks set `answered`, so a failure ends the wait just as a plan does; `plan` then
    // stays empty and `error` holds the message.
    query.explain(
        sql, params, true,
        [&](const talvane::Plan &p) {
            plan = p;
            answered = true;
        },
        [&](const talvane::Failure &failure) {
            *error = failure.message;
            answered = true;
        });
    const QDeadlineTimer deadline(120000);
    while (!answered && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!answered)
        *error = QStringLiteral("no answer from the worker");
    return plan;
}

} // namespace

bool planRender(const Options &opt, const EngineSetup &e, const QString &name)
{
    const bool pg = e.name == QLatin1String("pg");
    QString error;
    const std::optional<talvane::Plan> answer = explainOnce(e, unionOf500(pg), &error);
    // A smaller plan would paint faster and flatter the figure, so it is refused.
    if (!answer || answer->nodes.size() < 1000) {
        printFailure(name, answer ? QStringLiteral("%1 nodes").arg(answer->nodes.size()) : error);
        return false;
    }
    // The page as the window lays it out.
    QTabWidget pages;
    pages.resize(1000, 600);
    auto *page = new QWidget;
    auto *summary = new QLabel(page);
    auto *copyText = new QPushButton(QStringLiteral("Copy as text"), page);
    auto *copyJson = new QPushButton(QStringLiteral("Copy as JSON"), page);
    auto *tree = new QTreeWidget(page);
    auto *layout = new QVBoxLayout(page);
    auto *row = new QHBoxLayout;
    row->addWidget(summary, 1);
    row->addWidget(copyText);
    row->addWidget(copyJson);
    layout->addLayout(row);
    layout->addWidget(tree);
    pages.addTab(new QWidget, QStringLiteral("DataSert Result"));
    // addTab makes `pages` the owner of the page and, through it, of the widgets inside. The
    // controller is declared after `pages` and so is destroyed before the widgets it was given.
    pages.addTab(page, QStringLiteral("Plan"));
    talvane::PlanController controller({&pages, page, tree, summary, copyText, copyJson}, nullptr);
    pages.show();
    QApplication::processEvents();

    QList<double> times;
    for (int r = 0; r < 3 * opt.runs; ++r) {
        // Each round starts from the other tab and an empty tree, with events handled before the
        // clock runs, so filling the tree and changing the page are timed anew.
        pages.setCurrentIndex(0);
        tree->clear();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        controller.showPlan(pg ? talvane::parsePgPlan(answer->json, true) : *answer);
        pages.repaint();
        times << double(clock.nsecsElapsed()) / 1e6;
        // Checks that the plan arrived under a single root and that showPlan brought its page to
        // the front; otherwise the repaint would have timed the wrong page.
        if (tree->topLevelItemCount() != 1 || pages.currentWidget() != page) {
            printFailure(name, QStringLiteral("the page did not show the plan"));
            return false;
        }
    }
    printNote(QStringLiteral("%1: %2 nodes, %3 KiB of JSON")
                  .arg(name)
                  .arg(answer->nodes.size())
                  .arg(answer->json.toUtf8().size() / 1024));
    // The budget goes in the place where other figures pass their peer's time.
    printFigure(name, median(times), 100.0);
    return true;
}

} // namespace bench
