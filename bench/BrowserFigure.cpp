#include "BrowserFigure.h"
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include "Catalogue.h"
#include "Data.h"
#include "Harness.h"
#include "Ours.h"
#include "app/UntMain.h"
#include "assist/SchemaTreeModel.h"

namespace bench {

namespace {

constexpr int Tables = 20000;
constexpr int Columns = 10;

// Resident memory now (VmRSS), in bytes.
std::int64_t rssBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

talvane::SchemaTreeModel *treeModel(TForm1 &form)
{
    return static_cast<talvane::SchemaTreeModel *>(form.ui.TVSchema->model());
}

} // namespace

bool browserFigure(const Options &opt, const EngineSetup &e, const QString &name)
{
    const QString alias = QStringLiteral("bench_cat20k");
    const QString db = e.appFolder + QStringLiteral("/aliases/") + alias + QStringLiteral(".db");
    QString error;
    if (!ensureSqliteCatalogue(db, Tables, Columns, &error)) {
        printFailure(name, error);
        return false;
    }
    useAppFolder(e.appFolder); // the client lists the new file among the aliases
    QList<double> ours, peer, oursCpu, peerCpu, keys;
    double perColumn = -1;
    for (int run = 0; run < opt.runs; ++run) {
        std::unique_ptr<TForm1> form = makeWindow(&error);
        if (!form) {
            printFailure(name, error);
            return false;
        }
        waitFor([&] { return !form->isStarting(); });
        const std::optional<Sample> ready = catalogueRebuild(*form, alias, Tables, &error);
        if (!ready || treeModel(*form)->shownRelations() != Tables) {
            printFailure(name, ready
                                   ? QStringLiteral("the tree shows %1 tables").arg(treeModel(*form)->shownRelations())
                                   : error);
            return false;
        }
        // Ready means painted: the tree lays out its rows on the first paint.
        const Stopwatch paint;
        form->ui.TVSchema->viewport()->repaint();
        const Sample painted = paint.sample();
        ours << ready->ms + painted.ms;
        oursCpu << ready->cpuMs + painted.cpuMs;
        const PeerResult cli = runProgram({QStringLiteral("sqlite3"), db, sqliteCatalogueSql()});
        if (!cli.ok) {
            printFailure(name + QStringLiteral(" (peer)"), cli.error);
            return false;
        }
        peer << cli.ms;
        peerCpu << cli.cpuMs;

        // A keystroke in the filter until the tree has painted: a table's name typed and taken back
        // (every table, then fewer, down to eleven, and back), then a column's name that every table
        // holds, then the field cleared.
        QLineEdit *filter = form->ui.EdtSchemaFilter;
        for (const char *text : {"t", "ta", "tab", "tab1", "tab12", "tab123", "tab1234", "tab123", "tab12", "tab1", "",
                                 "f", "f0", "f05", ""}) {
            QApplication::processEvents();
            const std::int64_t start = nowNs();
            filter->setText(QString::fromLatin1(text));
            form->ui.TVSchema->viewport()->repaint();
            keys << msSince(start);
            if (opt.detail)
                printNote(QStringLiteral("%1: filter \"%2\" %3 ms")
                              .arg(name, QString::fromLatin1(text))
                              .arg(keys.last(), 0, 'f', 1));
        }

        if (run == 0) {
            // A second tree over the same catalogue, filtered once, laid out and painted: what a tree adds.
            QApplication::processEvents();
            const std::int64_t before = rssBytes();
            auto model = std::make_unique<talvane::SchemaTreeModel>();
            model->setCatalogue(treeModel(*form)->catalogue());
            // The filter's index of names is made on its first use.
            model->setFilter(QStringLiteral("f05"));
            model->setFilter(QString());
            QTreeView view;
            view.setUniformRowHeights(true);
            view.setModel(model.get());
            view.resize(300, 600);
            view.expand(model->index(0, 0));
            view.show();
            view.viewport()->repaint();
            QApplication::processEvents();
            perColumn = double(rssBytes() - before) / double(Tables * Columns);
        }
    }
    printCpu(name, median(oursCpu), median(peerCpu));
    printFigure(name, median(ours), median(peer));
    printNote(QStringLiteral("%1: filter keystroke to paint, median of %2: %3 ms, slowest %4 ms (goal <= 30)")
                  .arg(name)
                  .arg(keys.size())
                  .arg(median(keys), 0, 'f', 1)
                  .arg(*std::max_element(keys.cbegin(), keys.cend()), 0, 'f', 1));
    printNote(QStringLiteral("%1: memory added by a tree: %2 bytes per column (goal <= 200)")
                  .arg(name)
                  .arg(perColumn, 0, 'f', 1));
    return true;
}

} // namespace bench
