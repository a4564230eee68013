#include "BrowserFigure.h"
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTreeView>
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
        ours << ready->ms;
        oursCpu << ready->cpuMs;
        const PeerResult cli = runProgram({QStringLiteral("sqlite3"), db, sqliteCatalogueSql()});
        if (!cli.ok) {
            printFailure(name + QStringLiteral(" (peer)"), cli.error);
            return false;
        }
        peer << cli.ms;
        peerCpu << cli.cpuMs;

        // A keystroke in the filter until the tree has painted, over the whole schema each time.
        QLineEdit *filter = form->ui.EdtSchemaFilter;
        for (const QString &text : {QStringLiteral("t"), QStringLiteral("t1"), QStringLiteral("t12"),
                                    QStringLiteral("t1"), QStringLiteral("t"), QString()}) {
            QApplication::processEvents();
            const std::int64_t start = nowNs();
            filter->setText(text);
            form->ui.TVSchema->viewport()->repaint();
            keys << msSince(start);
        }

        if (run == 0) {
            // A second tree over the same catalogue, laid out and painted: what a tree adds.
            QApplication::processEvents();
            const std::int64_t before = rssBytes();
            auto model = std::make_unique<talvane::SchemaTreeModel>();
            model->setCatalogue(treeModel(*form)->catalogue());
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
    printNote(QStringLiteral("%1: filter keystroke to paint, median of %2: %3 ms (goal <= 30)")
                  .arg(name)
                  .arg(keys.size())
                  .arg(median(keys), 0, 'f', 1));
    printNote(QStringLiteral("%1: memory added by a tree: %2 bytes per column (goal <= 200)")
                  .arg(name)
                  .arg(perColumn, 0, 'f', 1));
    return true;
}

} // namespace bench
