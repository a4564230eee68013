#include "results/ui/ResultsController.h"
#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <utility>
#include "client/RowStore.h"
#include "client/Worker.h"
#include "common/Error.h"
#include "common/ui/Dialogs.h"
#include "results/ResultExport.h"
#include "results/ResultModel.h"
#include "results/ResultProxyModel.h"
#include "results/StatementOutcome.h"
#include "results/ui/ResultGrid.h"

namespace talvane {

namespace {

QAction *addGridAction(QTableView *grid, const char *name, const QString &text, const QKeySequence &keys = {})
{
    auto *action = new QAction(text, grid);
    action->setObjectName(QLatin1String(name));
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    grid->addAction(action);
    return action;
}

void addSeparator(QTableView *grid)
{
    auto *separator = new QAction(grid);
    separator->setSeparator(true);
    grid->addAction(separator);
}

// The extension of the format a dialog filter names ("CSV (*.csv)" gives "csv").
QString filterSuffix(const QString &filter)
{
    const qsizetype star = filter.indexOf(QLatin1String("*."));
    if (star < 0)
        return {};
    qsizetype end = star + 2;
    while (end < filter.size() && filter.at(end).isLetterOrNumber())
        ++end;
    return filter.mid(star + 2, end - star - 2);
}

} // namespace

ResultsController::ResultsController(const Widgets &widgets, ResultModel *model, QObject *parent)
    : QObject(parent),
      m_widgets(widgets),
      m_model(model),
      m_view(new ResultProxyModel(model, this)),
      m_filterDelay(new QTimer(this)),
      m_fetchTicker(new QTimer(this))
{
    m_fetchTicker->setInterval(1000);
    connect(m_fetchTicker, &QTimer::timeout, this, &ResultsController::updateLabel);
    QTableView *grid = widgets.grid;
    configureResultGrid(grid, m_view);

    // A header click sorts; the view's own handler would select the column.
    QHeaderView *header = grid->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    disconnect(header, &QHeaderView::sectionPressed, grid, nullptr);
    disconnect(header, &QHeaderView::sectionEntered, grid, nullptr);
    connect(header, &QHeaderView::sectionClicked, this, &ResultsController::sortClicked);

    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(addGridAction(grid, "ActResultCopy", QStringLiteral("Copy"), QKeySequence::Copy), &QAction::triggered, this,
            [grid] { copyResultSelection(grid, ResultCopyMode::Cells); });
    connect(addGridAction(grid, "ActResultCopyWithHeaders", QStringLiteral("Copy with headers")), &QAction::triggered,
            this, [grid] { copyResultSelection(grid, ResultCopyMode::CellsWithHeaders); });
    connect(addGridAction(grid, "ActResultCopyAsInserts", QStringLiteral("Copy as SQL INSERT statements")),
            &QAction::triggered, this, [grid] { copyResultSelection(grid, ResultCopyMode::InsertStatements); });
    addSeparator(grid);
    // Every row of the result, not only those fetched, so that a copy takes them all.
    connect(addGridAction(grid, "ActResultSelectAll", QStringLiteral("Select all")), &QAction::triggered, this,
            [this, grid] { whenAllFetched([grid] { grid->selectAll(); }); });
    addSeparator(grid);
    const QKeySequence fetchAllKeys(Qt::CTRL | Qt::Key_End);
    connect(addGridAction(grid, "ActResultFetchAll", QStringLiteral("Fetch all rows"), fetchAllKeys),
            &QAction::triggered, this, &ResultsController::fetchAll);
    const QKeySequence filterKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
    const auto toFilter = [this] {
        if (m_widgets.filter) {
            m_widgets.filter->setFocus(Qt::ShortcutFocusReason);
            m_widgets.filter->selectAll();
        }
    };
    connect(addGridAction(grid, "ActResultFilter", QStringLiteral("Filter rows"), filterKeys), &QAction::triggered,
            this, toFilter);
    GridKeys *keys = GridKeys::of(grid);
    keys->add(fetchAllKeys, [this] { fetchAll(); });
    keys->add(filterKeys, toFilter);
    connect(addGridAction(grid, "ActResultExport", QStringLiteral("Export result…")), &QAction::triggered, this,
            &ResultsController::exportResult);
    if (widgets.exportAction)
        connect(widgets.exportAction, &QAction::triggered, this, &ResultsController::exportResult);

    if (widgets.filter) {
        widgets.filter->setPlaceholderText(QStringLiteral("Filter rows"));
        widgets.filter->setClearButtonEnabled(true);
        // A pause in typing, so that a long result is not searched once a key.
        m_filterDelay->setSingleShot(true);
        m_filterDelay->setInterval(200);
        connect(widgets.filter, &QLineEdit::textChanged, m_filterDelay, qOverload<>(&QTimer::start));
        connect(widgets.filter, &QLineEdit::returnPressed, this, &ResultsController::applyFilter);
        connect(m_filterDelay, &QTimer::timeout, this, &ResultsController::applyFilter);
    }

    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // A new result starts unsorted, unfiltered and untimed.
        m_runMs.reset();
        m_runNote.clear();
        m_fetchMs = 0;
        m_fetchClock.invalidate();
        m_fetchTicker->stop();
        m_exportedText.clear();
        m_whenAllFetched = nullptr;
        m_streamedAway = false;
        m_widgets.grid->horizontalHeader()->setSortIndicatorShown(false);
        if (m_widgets.filter) {
            m_filterDelay->stop();
            // An empty box stays as it is: a clear repaints it, at every run.
            if (!m_widgets.filter->text().isEmpty()) {
                const QSignalBlocker quiet(m_widgets.filter);
                m_widgets.filter->clear();
            }
        }
    });
    connect(model, &ResultModel::fetchStateChanged, this, &ResultsController::fetchStateChanged);
    connect(m_view, &ResultProxyModel::arrangementChanged, this, [this] {
        m_exportedText.clear();
        updateLabel();
    });
    updateLabel();
}

ResultsController::~ResultsController() = default;

void ResultsController::setRunTime(qint64 ms, const QString &note)
{
    m_runMs = ms;
    m_runNote = note;
    updateLabel();
}

QString ResultsController::labelText() const
{
    if (m_model->statement().isEmpty())
        return {};
    if (m_exporter)
        return exportProgressText(m_exporter->rowsWritten());
    if (!m_exportedText.isEmpty())
        return m_exportedText;
    if (m_view->isFiltered())
        return filteredCountText(m_view->rowCount(), m_model->fetchedRows());
    StatementOutcome outcome;
    outcome.hasColumns = m_model->columnCount() > 0;
    outcome.rowsFetched = m_model->fetchedRows();
    outcome.failedMidStream = !m_model->fetchError().isEmpty();
    outcome.stopped = m_model->fetchWasStopped();
    outcome.heldOpen = m_model->isHeldOpen();
    // An export that streamed the rest leaves the grid with the rows it had.
    outcome.allFetched =
        m_model->atEnd() && !outcome.failedMidStream && !outcome.stopped && !m_streamedAway && !m_model->restWasLetGo();
    outcome.rowsAffected = m_model->affectedRows();
    // While rows still come, the time so far.
    if (m_runMs)
        outcome.elapsedMs = *m_runMs + m_fetchMs + (m_fetchClock.isValid() ? m_fetchClock.elapsed() : 0);
    const QString text = outcomeText(outcome);
    if (m_runNote.isEmpty())
        return text;
    return text.isEmpty() ? m_runNote : text + QStringLiteral("; ") + m_runNote;
}

void ResultsController::updateLabel()
{
    if (m_widgets.label)
        m_widgets.label->setText(labelText());
}

void ResultsController::fetchStateChanged()
{
    // The time of later batches counts from the request to the rows; an export's is not the
    // statement's.
    if (m_model->isFetching() && !m_exporter) {
        if (!m_fetchClock.isValid()) {
            m_fetchClock.start();
            m_fetchTicker->start();
        }
    } else if (m_fetchClock.isValid()) {
        m_fetchMs += m_fetchClock.elapsed();
        m_fetchClock.invalidate();
        m_fetchTicker->stop();
    }
    if (m_whenAllFetched && m_model->atEnd() && !m_model->isFetching()) {
        const auto then = std::exchange(m_whenAllFetched, nullptr);
        // A fetch that failed (shown by the grid) or was stopped leaves the rows unsorted.
        if (m_model->fetchError().isEmpty() && !m_model->fetchWasStopped())
            then();
    }
    updateLabel();
}

void ResultsController::whenAllFetched(std::function<void()> then)
{
    if (m_model->atEnd()) {
        then();
        return;
    }
    m_whenAllFetched = std::move(then);
    m_model->fetchToEnd();
}

void ResultsController::fetchAll()
{
    whenAllFetched([this] {
        QTableView *grid = m_widgets.grid;
        const int rows = m_view->rowCount();
        if (rows == 0)
            return;
        const int column = qMax(0, grid->currentIndex().column());
        grid->setCurrentIndex(m_view->index(rows - 1, column));
        grid->scrollTo(grid->currentIndex());
    });
}

void ResultsController::sortClicked(int column)
{
    std::optional<int> next = column;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (m_view->sortColumn() == column) {
        if (m_view->sortOrder() == Qt::AscendingOrder)
            order = Qt::DescendingOrder;
        else
            next.reset();
    }
    QHeaderView *header = m_widgets.grid->horizontalHeader();
    // The header shows the order the rows are in, until the sort is done.
    header->setSortIndicatorShown(m_view->sortColumn().has_value());
    if (m_view->sortColumn())
        header->setSortIndicator(*m_view->sortColumn(), m_view->sortOrder());
    whenAllFetched([this, next, order] {
        m_widgets.grid->clearSelection();
        m_view->sortBy(next, order);
        QHeaderView *sorted = m_widgets.grid->horizontalHeader();
        sorted->setSortIndicatorShown(next.has_value());
        if (next)
            sorted->setSortIndicator(*next, order);
    });
}

void ResultsController::applyFilter()
{
    m_filterDelay->stop();
    if (m_widgets.filter)
        m_view->setFilterText(m_widgets.filter->text());
}

void ResultsController::exportResult()
{
    if (m_model->statement().isEmpty() || m_model->columnCount() == 0) {
        ShowError(QStringLiteral("There is no result to export"));
        return;
    }
    QString selectedFilter;
    const std::optional<QString> path =
        execSaveDialog(m_widgets.grid->window(), m_lastExportFolder, exportFileFilters(), &selectedFilter);
    if (!path)
        return;
    m_lastExportFolder = QFileInfo(*path).absolutePath();
    exportTo(*path, selectedFilter);
}

bool ResultsController::exportTo(const QString &chosenPath, const QString &selectedFilter)
{
    QString path = chosenPath;
    // A name typed without an extension gets the one of the format chosen.
    if (QFileInfo(path).suffix().isEmpty() && !filterSuffix(selectedFilter).isEmpty())
        path += u'.' + filterSuffix(selectedFilter);
    if (m_exporter) {
        ShowError(QStringLiteral("An export is already running"));
        return false;
    }
    if (m_streamedAway) {
        ShowError(QStringLiteral("Run the statement again to export it again: the last export wrote the rows the grid "
                                 "did not hold"));
        return false;
    }
    if (!m_model->fetchError().isEmpty()) {
        // The rows after the failure never came: no file would hold the whole result.
        ShowError(m_model->fetchError());
        return false;
    }
    // A filtered or sorted grid is written as it shows the rows, once every row is there.
    if (m_view->isFiltered() || m_view->sortColumn()) {
        if (!m_model->atEnd()) {
            whenAllFetched([this, path, selectedFilter] { exportTo(path, selectedFilter); });
            return true;
        }
    }
    auto exporter = std::make_shared<ResultExporter>(path, exportFormatFor(selectedFilter, path));
    const FetchedRows rows = m_model->fetched();
    if (!runShowingErrors([&] { exporter->begin(rows.columns, rows.engine); }, ShowError))
        return false;
    m_exportedText.clear();
    m_exportPath = path;
    if (m_view->isFiltered() || m_view->sortColumn()) {
        std::vector<std::uint32_t> shown;
        shown.reserve(std::size_t(m_view->rowCount()));
        for (int r = 0; r < m_view->rowCount(); ++r)
            if (const qsizetype stored = m_view->storeRow(r); stored >= 0)
                shown.push_back(std::uint32_t(stored));
        m_exporter = exporter;
        updateLabel();
        m_model->writeHeldRows(
            std::move(shown), [exporter](const RowStore::Cell *cells) { exporter->writeRow(cells); },
            [exporter] { exporter->finish(); },
            [this](const std::optional<Failure> &failure) { exportEnded(failure); });
        return true;
    }
    // The rows the grid holds and then the rest from the cursor go to the file on the worker,
    // chunk by chunk, and the file is put in place there too: the window never waits on the disk.
    // The grid keeps the rows it has. Esc (Stop) ends it and leaves the earlier file.
    m_exporter = exporter;
    m_streamedAway = !m_model->atEnd();
    updateLabel();
    m_model->streamRows(
        0, [exporter](const RowStore::Cell *cells) { exporter->writeRow(cells); }, [exporter] { exporter->finish(); },
        [this](const std::optional<Failure> &failure) { exportEnded(failure); });
    return true;
}

void ResultsController::exportEnded(const std::optional<Failure> &failure)
{
    const std::shared_ptr<ResultExporter> exporter = std::move(m_exporter);
    if (exporter && !failure)
        m_exportedText = exportedText(exporter->rowsWritten(), m_exportPath);
    updateLabel();
    if (!exporter)
        return;
    if (failure) {
        exporter->abort();
        if (!failure->stopped)
            ShowError(failure->message);
    }
}

} // namespace talvane
