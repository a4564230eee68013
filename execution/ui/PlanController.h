#pragma once
#include <QObject>
#include "execution/Plan.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace talvane {

class RunController;
struct RunOutcome;

// The "Plan" page: the plan of the last explain as a tree, one row a node with its figures, the
// share of the whole each node takes as a bar, misestimates and the most expensive node marked,
// every field of a node in its tooltip; it copies the plan as text or as the server's JSON.
class PlanController : public QObject {
    Q_OBJECT
public:
    struct Widgets {
        QTabWidget *pages; // the page control the page sits in: an explain brings it forward
        QWidget *page;
        QTreeWidget *tree;
        QLabel *summary;
        QPushButton *copyText;
        QPushButton *copyJson;
    };
    enum Column { Node, Relation, Index, Condition, EstimatedRows, Rows, Loops, SelfMs, TotalMs, Share, Hit, Read };

    // The plans of the runner's explains come to the page; without a runner, only showPlan().
    PlanController(const Widgets &widgets, RunController *runner, QObject *parent = nullptr);

    void showPlan(const Plan &plan);
    const Plan &plan() const { return m_plan; }
    void copyAsText() const;
    void copyAsJson() const;

private:
    void runEnded(const RunOutcome &outcome);

    Widgets m_ui;
    Plan m_plan;
};

} // namespace talvane
