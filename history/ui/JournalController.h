#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include "history/Journal.h"

class QPlainTextEdit;
class QWidget;

namespace talvane {

class DocumentState;
class HistoryService;
class ParamGrid;

// The crash journal: within DelayMs of an edit the editor text, the parameter table and the
// remark go to this instance's journal file; a Save or a clean close removes it. After start-up a
// journal that an instance left behind without closing is offered back.
class JournalController : public QObject {
    Q_OBJECT
public:
    static constexpr int DelayMs = 1500; // the journal is never more than 2 s behind

    struct Widgets {
        QPlainTextEdit *editor;
        QPlainTextEdit *remark;
        QWidget *dialogParent;
    };
    JournalController(const Widgets &widgets, ParamGrid &params, DocumentState &document, HistoryService &history,
                      const QString &folder, QObject *parent = nullptr);
    ~JournalController() override;

    QString journalPath() const { return m_path; }
    JournalSnapshot snapshot() const;
    // The document differs from what was last opened, saved or started anew.
    bool hasUnsavedText() const;
    // The document now matches its files (New, Open, Save, the restore at start-up).
    void settled();
    // The window closes as it should: no journal is left.
    void closedCleanly();
    // Each journal of the settings folder that no running instance owns, offered once: Restore
    // puts it back, Discard keeps it in the history as a draft. Either way the file goes.
    void offerLeftOver();

signals:
    void problem(const QString &line);
    // Discarded: the text it held, for the history.
    void discarded(const talvane::JournalSnapshot &snapshot);

private:
    void changed();
    void writeNow();
    void write(const JournalSnapshot &now);
    void restore(const JournalSnapshot &snapshot);
    void collectSlice();
    void editorEdited(int from, int removed, int added);
    void stopCollecting();

    Widgets m_ui;
    ParamGrid &m_params;
    DocumentState &m_document;
    HistoryService &m_history;
    QString m_folder;
    QString m_path;
    QTimer m_timer;
    JournalSnapshot m_baseline;
    JournalSnapshot m_written;
    bool m_haveJournal = false;
    // The editor's text is copied a slice of lines per turn of the event loop, so that a long
    // text never holds a key; edits meanwhile are patched into what was copied.
    QTimer m_collector;
    QString m_collected; // the text up to the start of a line, with '\n' between lines
    bool m_collecting = false;
};

} // namespace talvane
