#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include "common/Credentials.h"

class QDialog;
class QMessageBox;
class QWidget;

namespace talvane {

// Modal error box: caption "Error", error icon, the message, one "OK" button.
void ShowError(const QString &message);

// The box a message is shown in. A message with a position line (PostgreSQL's "LINE 1: ..." and
// a line with "^" under the token) shows those two lines in the fixed-pitch font, so the caret
// stands under its token; positionedErrorHtml gives that text, empty for any other message.
std::unique_ptr<QMessageBox> makeMessageBox(const QString &caption, const QString &text);
QString positionedErrorHtml(const QString &message);

// What the application shows for an error that no handler caught: the message (a full stop added
// when it ends in a character that sorts after "."), the application title as caption.
void showApplicationError(const QString &message);
QString applicationErrorText(const QString &message);

// Runs fn; the message of an error that escapes it is shown by `show`. Returns false when it threw.
bool runShowingErrors(const std::function<void()> &fn,
                      const std::function<void(const QString &)> &show = showApplicationError);

// A file dialog's own state: the file name it proposes and its filter.
struct FileDialogState {
    QString fileName;
    QString filter;
};

// "Commit or roll back the open transaction?" with Commit, Roll back and Cancel.
enum class TransactionChoice { Commit, RollBack, Cancel };
TransactionChoice askOpenTransaction(QWidget *parent);

// "Unsaved changes from <date and time> were found. Restore them?" with Restore and Discard.
enum class JournalChoice { Restore, Discard };
JournalChoice askRestoreUnsaved(QWidget *parent, const QString &question);

// The file dialogs; an empty optional means the user cancelled. selectedFilter, when given, gets
// the filter the user chose (empty when a script answered).
std::optional<QString> execOpenDialog(QWidget *parent, const QString &fileName, const QString &filter);
std::optional<QString> execSaveDialog(QWidget *parent, const QString &fileName, const QString &filter,
                                      QString *selectedFilter = nullptr);

// Answers every blocking dialog in advance, so no test waits for a person. While installed no
// real dialog opens; an answer list that runs dry answers "cancel".
struct DialogScript {
    struct Box {
        QString caption;
        QString text;
    };
    QList<Box> boxes;                          // every message box shown, in order
    QList<std::optional<QString>> openAnswers; // consumed front first
    QList<std::optional<QString>> saveAnswers;
    QList<std::optional<Credentials>> logOnAnswers;
    QList<TransactionChoice> transactionAnswers; // consumed front first; dry: Cancel
    int transactionAsked = 0;
    QList<JournalChoice> journalAnswers; // consumed front first; dry: Discard
    QStringList journalQuestions;        // the text of each "Restore them?" box
    QStringList openProposed;            // the file name each open dialog showed
    QStringList saveProposed;
    int logOnCount = 0;
    QStringList logOnUsers;    // the user name each log-on dialog proposed
    QStringList logOnMessages; // the sentence each one showed
    QStringList logOnDetails;  // and what it held behind "Details"
    // The open and save dialogs open for real, also offscreen: the test answers them through
    // their own widgets.
    bool realFileDialogs = false;
    // Dialogs defined beside their features are built for real and handed, in order, to these
    // drivers instead of being shown: a driver fills the widgets (found by objectName) and says
    // whether the dialog was accepted. None left: cancelled.
    QList<std::function<bool(QDialog &)>> dialogDrivers;
    QStringList dialogsShown; // the caption of each of those dialogs

    template <typename T>
    static std::optional<T> takeAnswer(QList<std::optional<T>> &answers)
    {
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
};

// Installs a script for its own lifetime, so a test that fails half-way cannot leave it behind;
// the script installed before it, if any, answers again afterwards.
class ScopedDialogScript {
public:
    explicit ScopedDialogScript(DialogScript *script);
    ~ScopedDialogScript();
    ScopedDialogScript(const ScopedDialogScript &) = delete;
    ScopedDialogScript &operator=(const ScopedDialogScript &) = delete;

private:
    DialogScript *m_previous;
};

// For a blocking dialog defined beside its feature: the installed script, or null.
DialogScript *installedDialogScript();
// Runs a dialog defined beside its feature: the installed script's next driver answers it, else
// the user does (cancelled under the offscreen platform). True when it was accepted.
bool execDialog(QDialog &dialog);
// True under the offscreen platform, where nobody could answer a modal dialog; then it says on
// stderr which dialog was cancelled.
bool cancelledForLackOfScreen(const QString &caption);

} // namespace talvane
