#include "Ours.h"
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include "Harness.h"
#include "app/UntMain.h"
#include "client/Query.h"
#include "client/ResultModel.h"
#include "client/Server.h"
#include "client/Session.h"
#include "client/Table.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"

namespace bench {

namespace {

talvane::DialogScript &script()
{
    static talvane::DialogScript s;
    static const talvane::ScopedDialogScript installed(&s);
    return s;
}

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
    talvane::SetAppFolderForTesting(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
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
    takeShownMessages();
    try {
        // Nothing restored at start-up: the figures time their own steps.
        talvane::WriteSetting(QStringLiteral("LastDataBaseName"), QStringLiteral("-1"));
        talvane::WriteSetting(QStringLiteral("InitialDir"), QString());
    } catch (const talvane::Error &e) {
        *error = e.message();
        return nullptr;
    }
    auto form = std::make_unique<TForm1>();
    form->show();
    form->ui.PageControl2->setCurrentWidget(form->ui.TabSheet3);
    QCoreApplication::processEvents();
    if (failedWith(error))
        return nullptr;
    return form;
}

int aliasIndex(const QString &alias)
{
    talvane::Session session;
    return int(session.aliasNames().indexOf(alias));
}

std::optional<Sample> runThroughWindow(TForm1 &form, const QString &alias, const QString &sql, qint64 wantRows,
                                       qint64 *fetched, QString *error, QString *detail)
{
    takeShownMessages();
    const int index = form.ui.CBAlias->findText(alias);
    if (index >= 0)
        form.ui.CBAlias->setCurrentIndex(index);
    form.ui.CBAlias->setEditText(alias);
    form.ui.Memo1->setPlainText(sql);
    QCoreApplication::processEvents();

    PaintWatch painted;
    form.ui.DBGrid1->viewport()->installEventFilter(&painted);
    const std::int64_t start = nowNs();
    const Stopwatch clock;
    form.BtnRunClick();
    const std::int64_t ran = nowNs();
    QAbstractItemModel *model = form.ui.DBGrid1->model();
    if (model) {
        while ((wantRows < 0 || model->rowCount() < wantRows) && model->canFetchMore({}))
            model->fetchMore({});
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
        try {
            talvane::Query query;
            query.setDatabaseName(alias);
            query.setSql(sql);
            t = nowNs();
            query.open();
            *detail += QStringLiteral(", query open alone %1").arg(msSince(t), 0, 'f', 2);
        } catch (const talvane::Error &e) {
            *detail += QStringLiteral(", query open alone failed: ") + e.message();
        }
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
    const int index = form.ui.CBAlias->findText(alias);
    if (index < 0) {
        *error = QStringLiteral("alias %1 not listed").arg(alias);
        return std::nullopt;
    }
    form.ui.CBAlias->setCurrentIndex(index);
    const Stopwatch clock;
    try {
        form.CBAliasChange();
    } catch (const talvane::Error &e) {
        *error = e.message();
        return std::nullopt;
    }
    const Sample taken = clock.sample();
    if (failedWith(error))
        return std::nullopt;
    if (form.ui.PopupMenu1->actions().size() != expectTables) {
        *error = QStringLiteral("menu holds %1 tables").arg(form.ui.PopupMenu1->actions().size());
        return std::nullopt;
    }
    return taken;
}

std::optional<Sample> tableByTable(const QString &alias, int expectTables, QString *error)
{
    const Stopwatch clock;
    try {
        talvane::Session session;
        talvane::Table table;
        table.setDatabaseName(alias);
        const QStringList names = session.tableNames(alias);
        qint64 fields = 0;
        for (const QString &name : names) {
            table.close();
            table.setTableName(name);
            table.open();
            fields += table.fieldNames().size();
        }
        table.close();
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
    const Stopwatch clock;
    try {
        talvane::Session session;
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
