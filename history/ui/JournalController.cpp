/*
 * Keeps a journal of unsaved work by comparing the editor, the remark and the parameters with a
 * baseline snapshot. An edit starts a timer; when it fires, the editor's text is copied in short
 * slices, patched as edits come in, and handed to the history service once complete. The baseline
 * moves only in settled, and a document that matches it again has its journal removed. Journals of
 * other instances are told apart by their lock files: one whose lock can be taken has no running
 * owner and is offered to the user.
 */
#include "history/ui/JournalController.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include "common/DocumentState.h"
#include "common/ui/Dialogs.h"
#include "common/ui/MemoEdit.h"
#include "execution/ParamGrid.h"
#include "history/HistoryService.h"
#include "history/ui/DocumentText.h"

namespace talvane {

JournalController::JournalController(const Widgets &widgets, ParamGrid &params, DocumentState &document,
                                     HistoryService &history, const QString &folder, QObject *parent)
    : QObject(parent),
      m_ui(widgets),
      m_params(params),
      m_document(document),
      m_history(history),
      m_folder(folder),
      m_path(journalPathFor(folder, QCoreApplication::applicationPid(), QDateTime::currentMSecsSinceEpoch()))
{
    // Held while this instance runs: its journal is nobody else's. Taken before the journal is
    // first written, as both go through the history thread in order.
    m_history.holdLock(journalLockPath(m_path));
    // Until the first settled(), the widgets' content at construction is what counts as unchanged.
    m_baseline = snapshot();
    m_timer.setSingleShot(true);
    m_timer.setInterval(DelayMs);
    connect(&m_timer, &QTimer::timeout, this, &JournalController::writeNow);
    // A child, so that a test can watch it (a member goes before its parent deletes children).
    m_collector.setParent(this);
    m_collector.setObjectName(QStringLiteral("JournalCollector"));
    // An interval of 0 fires once per turn of the event loop, so pending keys are handled between
    // two slices.
    m_collector.setInterval(0);
    connect(&m_collector, &QTimer::timeout, this, &JournalController::collectSlice);
    connect(m_ui.editor->document(), &QTextDocument::contentsChange, this, &JournalController::editorEdited);
    // Not restarted by every key: a steady typist is journaled too.
    const auto edited = [this](int, int removed, int added) {
        if (removed != 0 || added != 0)
            changed();
    };
    connect(m_ui.editor->document(), &QTextDocument::contentsChange, this, edited);
    connect(m_ui.remark->document(), &QTextDocument::contentsChange, this, edited);
    connect(&m_params, &QAbstractItemModel::dataChanged, this, [this] { changed(); });
    connect(&m_params, &QAbstractItemModel::rowsInserted, this, [this] { changed(); });
    connect(&m_params, &QAbstractItemModel::rowsRemoved, this, [this] { changed(); });
    connect(&m_params, &QAbstractItemModel::modelReset, this, [this] { changed(); });
}

JournalController::~JournalController() = default;

JournalSnapshot JournalController::snapshot() const { return snapshotOf(m_ui.editor, m_ui.remark, m_params); }

bool JournalController::hasUnsavedText() const { return !(snapshot() == m_baseline); }

void JournalController::changed()
{
    // The delay counts from the first edit: with edits at 0, 500 and 1400 ms the copy starts at
    // 1500 ms, and the next edit after that starts a new delay.
    if (!m_timer.isActive())
        m_timer.start();
}

void JournalController::writeNow()
{
    // What is being copied takes in every edit until it is written.
    if (m_collecting)
        return;
    m_collected.clear();
    m_collected.reserve(m_ui.editor->document()->characterCount());
    m_collecting = true;
    // Started before the first slice, because collectSlice stops it when the text is complete. In
    // the other order a short text, finished in that first call, would leave the timer running.
    m_collector.start();
    collectSlice();
}

void JournalController::collectSlice()
{
    constexpr qint64 SliceNs = 2000000;
    const QTextDocument *document = m_ui.editor->document();
    QElapsedTimer clock;
    clock.start();
    // The copied length is also the document position of the next line, since a block's end takes
    // one position and one '\n' here. With the lines "ab" and "cd", the copy "ab\n" has length 3
    // and the second block starts at 3.
    QTextBlock block = document->findBlock(int(m_collected.size()));
    while (block.isValid() && clock.nsecsElapsed() < SliceNs) {
        // The clock is read once per 256 lines, so a slice may run past its 2 ms by at most one
        // such batch.
        for (int i = 0; i < 256 && block.isValid(); ++i) {
            m_collected += block.text();
            block = block.next();
            if (block.isValid())
                m_collected += u'\n';
        }
    }
    // Lines remain; the collector timer calls again and the copy resumes from its length.
    if (block.isValid())
        return;
    stopCollecting();
    // The parameters and the remark are read in the same turn as the last slice, so all parts of
    // the snapshot belong to one moment.
    write({QDateTime::currentDateTime(), std::exchange(m_collected, {}), paramRowsOf(m_params), memoText(m_ui.remark)});
}

// The copied part stays the text before the start of a line, as it now is.
void JournalController::editorEdited(int from, int removed, int added)
{
    // An edit at or behind the end of the copy needs no patch, as later slices read that part from
    // the document.
    if (!m_collecting || from >= m_collected.size())
        return;
    // The edit lies wholly within the copy, so the same span is replaced with what the document
    // now holds there. selectedText() separates lines with U+2029, which must become '\n' again.
    if (from + removed <= m_collected.size()) {
        QTextCursor inserted(m_ui.editor->document());
        inserted.setPosition(from);
        inserted.setPosition(from + added, QTextCursor::KeepAnchor);
        m_collected.replace(from, removed, inserted.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
    } else {
        // The edit reaches past the copied part: everything from its start is dropped and copied
        // again later.
        m_collected.truncate(from);
    }
    // The patch can leave the copy ending inside a line. Deleting the last '\n' of "ab\ncd\n"
    // leaves length 5, but the joined line starts at 3, so the copy is cut to "ab\n" and that line
    // is read again in full.
    const int lineStart = m_ui.editor->document()->findBlock(int(m_collected.size())).position();
    if (lineStart < m_collected.size())
        m_collected.truncate(lineStart);
}

void JournalController::stopCollecting()
{
    m_collector.stop();
    m_collecting = false;
}

void JournalController::write(const JournalSnapshot &now)
{
    // Undoing back to the baseline leaves nothing to rescue, so an earlier journal goes.
    if (now == m_baseline) {
        if (std::exchange(m_haveJournal, false))
            m_history.removeFile(m_path);
        return;
    }
    if (m_haveJournal && now == m_written)
        return;
    m_history.writeJournal(m_path, now);
    m_written = now;
    m_haveJournal = true;
}

void JournalController::settled()
{
    // The pending delay and a half-made copy are both dropped first; otherwise they could write a
    // journal for a document that has just been settled.
    m_timer.stop();
    stopCollecting();
    m_baseline = snapshot();
    if (std::exchange(m_haveJournal, false))
        m_history.removeFile(m_path);
}

void JournalController::closedCleanly()
{
    m_timer.stop();
    stopCollecting();
    m_haveJournal = false;
    // Requested whether or not m_haveJournal was set, unlike in settled().
    m_history.removeFile(m_path);
}

void JournalController::offerLeftOver()
{
    for (const QString &path : journalFiles(m_folder)) {
        if (path == m_path)
            continue;
        QLockFile owner(journalLockPath(path));
        // With 0 a lock never goes stale by its age, so an instance that has run for days keeps
        // its journal. The lock of a process that no longer exists can still be taken.
        owner.setStaleLockTime(0);
        if (!owner.tryLock(0))
            continue; // its instance is running
        QFile file(path);
        const bool read = file.open(QIODevice::ReadOnly);
        const std::optional<JournalSnapshot> left = read ? decodeJournal(file.readAll()) : std::nullopt;
        file.close();
        if (!left) {
            const QString aside = path + QStringLiteral(".broken");
            // QFile::rename does not overwrite, so an earlier file of that name has to go first.
            QFile::remove(aside);
            QFile::rename(path, aside);
            emit problem(QStringLiteral("Unsaved changes could not be read back: %1 was moved aside")
                             .arg(QFileInfo(path).fileName()));
            continue;
        }
        const QString when = QLocale().toString(left->time, QLocale::ShortFormat);
        const JournalChoice choice = askRestoreUnsaved(
            m_ui.dialogParent, QStringLiteral("Unsaved changes from %1 were found. Restore them?").arg(when));
        // Any answer other than Restore counts as discarding. The file is removed after its
        // content has gone to the widgets or out with the signal.
        if (choice == JournalChoice::Restore)
            restore(*left);
        else
            emit discarded(*left);
        QFile::remove(path);
    }
    m_history.removeOrphanJournalLocks(m_folder);
}

void JournalController::restore(const JournalSnapshot &snapshot)
{
    replaceMemoText(m_ui.editor, snapshot.text);
    putParamRows(m_params, snapshot.params);
    replaceMemoText(m_ui.remark, snapshot.remark);
    m_document.setModified(true);
    // Journaled again as this instance's own, at once.
    m_timer.stop();
    stopCollecting();
    // The parameter hides the method of the same name, hence the qualified call. Reading the
    // widgets back makes m_written match what they now hold, and the untouched baseline still
    // marks the text as unsaved.
    write(JournalController::snapshot());
}

} // namespace talvane
