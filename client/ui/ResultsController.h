#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace talvane {

class ResultModel;
class ResultView;

// What a person does with a result: the label under the grid says what the statement did (or how
// many rows a filter shows), a header click sorts, the filter box filters, Ctrl+End fetches every
// row, and Export writes the whole result to a file. Copy and the cell viewer come with the grid
// (ConfigureResultGrid).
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

    ResultView *view() const { return m_view; }

    // The time the last run took to open its statement, for the label (a new result forgets it).
    void setRunTime(qint64 ms);

    // A header click: ascending, then descending, then the server's order again. A result not
    // fetched to its end is fetched first.
    void sortClicked(int column);
    // Fetches every row, then puts the caret on the last one.
    void fetchAll();
    // Asks for a file and writes the whole result to it.
    void exportResult();
    // Writes the whole result to path: the fetched rows, then the rest; the earlier file stays
    // whole when it fails. Returns false and shows the message on failure.
    bool exportTo(const QString &path, const QString &selectedFilter = {});

    // The text under the grid.
    QString labelText() const;

private:
    void updateLabel();
    void fetchToEnd();
    void applyFilter();

    Widgets m_widgets;
    ResultModel *m_model;
    ResultView *m_view;
    QTimer *m_filterDelay;
    std::optional<qint64> m_runMs;
    qint64 m_fetchMs = 0;
    QElapsedTimer m_fetchClock;
    QString m_lastExportFolder;
};

} // namespace talvane
