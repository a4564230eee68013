#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace talvane {

class ResultExporter;
class ResultModel;
class ResultProxyModel;
struct Failure;

// What a person does with a result: the label under the grid says what the statement did (or how
// many rows a filter shows), a header click sorts, the filter box filters, Ctrl+End fetches every
// row, and Export writes the whole result to a file. Copy and the cell viewer come with the grid
// (configureResultGrid).
class ResultsController : public QObject {
    Q_OBJECT
public:
    struct Widgets {
        QTableView *grid = nullptr;
        QLabel *label = nullptr;         // under the grid
        QLineEdit *filter = nullptr;     // above the grid
        QAction *exportAction = nullptr; // "Export result…" of the File menu, if any
    };

    ResultsController(const Widgets &widgets, ResultModel *model, QObject *parent = nullptr);
    ~ResultsController() override;

    ResultProxyModel *view() const { return m_view; }

    // The time the last run took to open its statement, for the label (a new result forgets it).
    // note: what the run adds to the label, such as a session that had to be opened again.
    void setRunTime(qint64 ms, const QString &note = {});

    // A header click: ascending, then descending, then the server's order again. A result not
    // fetched to its end is fetched first.
    void sortClicked(int column);
    // Fetches every row, then puts the caret on the last one.
    void fetchAll();
    // Asks for a file and writes the whole result to it.
    void exportResult();
    // Writes the whole result to path: the fetched rows, then the rest as the worker reads it; the
    // earlier file stays whole when it fails or is stopped. Returns false and shows the message
    // when it fails at once; a failure later is shown when it comes.
    bool exportTo(const QString &path, const QString &selectedFilter = {});

    // The text under the grid.
    QString labelText() const;

    // An export is writing the rest of a result.
    bool isExporting() const { return m_exporter != nullptr; }

private:
    void updateLabel();
    void fetchStateChanged();
    // Runs then once every row is fetched (at once when they are); not after a failure or a stop.
    void whenAllFetched(std::function<void()> then);
    void exportEnded(const std::optional<Failure> &failure);
    void applyFilter();

    Widgets m_widgets;
    ResultModel *m_model;
    ResultProxyModel *m_view;
    QTimer *m_filterDelay;
    QTimer *m_fetchTicker; // the label's time while later rows come
    std::optional<qint64> m_runMs;
    QString m_runNote;
    qint64 m_fetchMs = 0;
    QElapsedTimer m_fetchClock;
    QString m_lastExportFolder;
    QString m_exportPath;   // of the export in flight
    QString m_exportedText; // "Exported N rows to <file>" until the result changes
    std::function<void()> m_whenAllFetched;
    std::shared_ptr<ResultExporter> m_exporter; // shared with the worker while it writes the rest
    bool m_streamedAway = false;                // an export took the rest of the result past the grid
};

} // namespace talvane
