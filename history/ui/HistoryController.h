#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include "history/HistoryEntry.h"
#include "history/Journal.h"

class QComboBox;
class QPlainTextEdit;
class QWidget;

namespace talvane {

class HistoryService;
class HistoryWindow;
class JournalController;
class ParamGrid;
class RunController;
class StatementLog;
struct RanStatement;
struct RunOutcome;

// The query history: every run and every draft goes to the history store; the history window
// (Ctrl+R) finds an entry and puts it back into the editor and the parameter table.
class HistoryController : public QObject {
    Q_OBJECT
public:
    struct Widgets {
        QWidget *window; // the main window, the history window's parent
        QPlainTextEdit *editor;
        QComboBox *aliasBox;
        StatementLog *log; // where a history fault is said, one line
    };
    HistoryController(const Widgets &widgets, ParamGrid &params, RunController &runner, JournalController &journal,
                      HistoryService &history, QObject *parent = nullptr);
    ~HistoryController() override;

    // Text that was not saved is about to be replaced by `cause` (New, Open, close, History):
    // it goes into the history as a draft, "unsaved text replaced by <cause>".
    void recordDraft(const QString &cause);
    // The window closes: unsaved text becomes a draft, and the journal goes.
    void closing();

    // Opens (or raises) the history window with the search field focused.
    void showWindow();
    HistoryWindow *historyWindow() const;

    // The server an entry ran on: host:port, or the alias folder.
    static QString serverText();

private:
    void runStarted();
    void runEnded(const RunOutcome &outcome);
    void statementsRan(const QList<RanStatement> &ran);
    void search(const QString &needle);
    void choose(qint64 id);
    void copy(qint64 id);
    void recordSnapshot(const JournalSnapshot &snapshot, const QString &outcome);
    // The window's size and position, kept in Param.ini.
    void restoreGeometry();
    void saveGeometry();

    Widgets m_ui;
    ParamGrid &m_params;
    RunController &m_runner;
    JournalController &m_journal;
    HistoryService &m_history;
    QPointer<HistoryWindow> m_window;
    bool m_restored = false; // the window was put where Param.ini kept it
    quint64 m_searchGeneration = 0;
    // What a run started with: the parameter rows may be edited while it runs.
    QDateTime m_runTime;
    QString m_runAlias;
    QList<HistoryParam> m_runParams;
};

} // namespace talvane
