#include "history/ui/JournalController.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextEdit>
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
      m_path(journalPathFor(folder, QCoreApplication::applicationPid(), QDateTime::currentMSecsSinceEpoch())),
      m_lock(journalLockPath(m_path))
{
    // Only a dead owner makes a journal free, never its age.
    m_lock.setStaleLockTime(0);
    m_lock.tryLock(0);
    m_baseline = snapshot();
    m_timer.setSingleShot(true);
    m_timer.setInterval(DelayMs);
    connect(&m_timer, &QTimer::timeout, this, &JournalController::writeNow);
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
    if (!m_timer.isActive())
        m_timer.start();
}

void JournalController::writeNow()
{
    const JournalSnapshot now = snapshot();
    if (now == m_baseline) {
        if (std::exchange(m_haveJournal, false))
            m_history.removeFile(m_path);
        return;
    }
    if (m_haveJournal && now == m_written)
        return;
    m_history.writeFile(m_path, encodeJournal(now));
    m_written = now;
    m_haveJournal = true;
}

void JournalController::settled()
{
    m_timer.stop();
    m_baseline = snapshot();
    if (std::exchange(m_haveJournal, false))
        m_history.removeFile(m_path);
}

void JournalController::closedCleanly()
{
    m_timer.stop();
    m_haveJournal = false;
    m_history.removeFile(m_path);
}

void JournalController::offerLeftOver()
{
    for (const QString &path : journalFiles(m_folder)) {
        if (path == m_path)
            continue;
        QLockFile owner(journalLockPath(path));
        owner.setStaleLockTime(0);
        if (!owner.tryLock(0))
            continue; // its instance is running
        QFile file(path);
        const bool read = file.open(QIODevice::ReadOnly);
        const std::optional<JournalSnapshot> left = read ? decodeJournal(file.readAll()) : std::nullopt;
        file.close();
        if (!left) {
            const QString aside = path + QStringLiteral(".broken");
            QFile::remove(aside);
            QFile::rename(path, aside);
            emit problem(QStringLiteral("Unsaved changes could not be read back: %1 was moved aside")
                             .arg(QFileInfo(path).fileName()));
            continue;
        }
        const QString when = QLocale().toString(left->time, QLocale::ShortFormat);
        const JournalChoice choice = askRestoreUnsaved(
            m_ui.dialogParent, QStringLiteral("Unsaved changes from %1 were found. Restore them?").arg(when));
        if (choice == JournalChoice::Restore)
            restore(*left);
        else
            emit discarded(*left);
        QFile::remove(path);
    }
}

void JournalController::restore(const JournalSnapshot &snapshot)
{
    replaceMemoText(m_ui.editor, snapshot.text);
    putParamRows(m_params, snapshot.params);
    replaceMemoText(m_ui.remark, snapshot.remark);
    m_document.setModified(true);
    // Journaled again as this instance's own, at once.
    m_timer.stop();
    writeNow();
}

} // namespace talvane
