/*
 * Puts messages and blocking questions to the user and turns each reply into a plain value for the
 * caller. A call takes one of three routes: an installed script records it and answers at once,
 * the offscreen platform gets a line on stderr and the cancelling answer, and otherwise a real
 * modal dialog runs. The script is looked at first, so a test under the offscreen platform still
 * gets its scripted answers. All routes share one script pointer, which ScopedDialogScript sets
 * and puts back. Error texts pass through positionedErrorHtml on their way to a real box, so that
 * a caret line keeps its alignment.
 */
#include "common/ui/Dialogs.h"
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <cstdio>
#include <exception>
#include "common/Error.h"

namespace talvane {

namespace {

// Null while no script is installed. The script is not owned here, so it must outlive the
// ScopedDialogScript that installed it.
DialogScript *g_script = nullptr;

void tellStderr(const QString &caption, const QString &text)
{
    // The buffers behind qPrintable last until the end of this statement, which is long enough for
    // fprintf but not for keeping the pointers.
    std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(text));
}

// Under the offscreen platform nobody could answer a modal dialog: say what it would have shown
// and answer "cancel" rather than hang.
bool noOneToAsk() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

void messageBox(const QString &caption, const QString &text)
{
    // A scripted box is recorded as plain caption and text, before any HTML is made, so tests
    // compare the original message.
    if (g_script) {
        g_script->boxes.append({caption, text});
        return;
    }
    if (noOneToAsk()) {
        tellStderr(caption, text);
        return;
    }
    // No parent: the box is centred on the screen.
    const std::unique_ptr<QMessageBox> box = makeMessageBox(caption, text);
    box->exec();
}

// Runs a real file dialog for both opening and saving. The result is the first selected file, or
// an empty optional when the dialog was cancelled.
std::optional<QString> fileDialog(QWidget *parent, const QString &fileName, const QString &filter,
                                  QFileDialog::AcceptMode mode, QString *selectedFilter = nullptr)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    // Open too takes a typed name of a file that does not exist: Open itself says it cannot open it.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    // With no default suffix a typed name comes back as typed: "report" stays "report", whatever
    // the filter says.
    dialog.setDefaultSuffix(QString());
    // Saving replaces an existing file without asking; the writes are atomic, so a failed save
    // still leaves the earlier files whole.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    // The second test keeps constFirst below from being called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Written only after acceptance; a cancelled dialog leaves the caller's string as it was,
    // which is why execSaveDialog clears it beforehand.
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString positionedErrorHtml(const QString &message)
{
    // PostgreSQL's "LINE n: <text>" and a line of blanks and a caret under the token.
    static const QRegularExpression linePattern(QStringLiteral("^LINE \\d+: "));
    const QStringList lines = message.split(u'\n');
    // Index of the "LINE n:" line, or -1 while none is found. The first match ends the search.
    qsizetype at = -1;
    for (qsizetype i = 0; i + 1 < lines.size() && at < 0; ++i) {
        const QString &caret = lines.at(i + 1);
        if (linePattern.match(lines.at(i)).hasMatch() && caret.trimmed() == QLatin1String("^"))
            at = i;
    }
    if (at < 0)
        return {};
    // Escaping comes before the line breaks are replaced; the other way round the <br> tags would
    // themselves be escaped and show up as text. An empty part gives no paragraph at all.
    const auto paragraph = [](const QStringList &part) {
        return part.isEmpty() ? QString()
                              : QStringLiteral("<p>%1</p>")
                                    .arg(part.join(u'\n').toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
    };
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family().toHtmlEscaped();
    // Both values go into one arg call, which fills the places in a single pass. With two chained
    // calls a "%2" inside the first value would be taken for a place to fill.
    return paragraph(lines.mid(0, at))
           + QStringLiteral("<pre style=\"font-family: '%1'\">%2</pre>")
                 .arg(fixed, (lines.at(at) + u'\n' + lines.at(at + 1)).toHtmlEscaped())
           + paragraph(lines.mid(at + 2));
}

std::unique_ptr<QMessageBox> makeMessageBox(const QString &caption, const QString &text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    // Only a message with a position line is switched to rich text; any other keeps the text and
    // format the constructor gave it.
    if (const QString html = positionedErrorHtml(text); !html.isEmpty()) {
        box->setTextFormat(Qt::RichText);
        box->setText(html);
    }
    return box;
}

void ShowError(const QString &message) { messageBox(QStringLiteral("Error"), message); }

QString applicationErrorText(const QString &message)
{
    // The comparison is by character code, where "." is 0x2E. "failed" ends in 0x64 and becomes
    // "failed.", while "failed." and "failed!" (0x21) stay as they are. The empty test must come
    // first, since back() needs a character.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void showApplicationError(const QString &message)
{
    messageBox(QCoreApplication::applicationName(), applicationErrorText(message));
}

// An Error supplies its own message, and what() of a standard exception is read as UTF-8. Anything
// thrown that is neither of these passes through to the caller, as does an exception thrown by
// show itself.
bool runShowingErrors(const std::function<void()> &fn, const std::function<void(const QString &)> &show)
{
    try {
        fn();
        return true;
    } catch (const Error &e) {
        show(e.message());
    } catch (const std::exception &e) {
        show(QString::fromUtf8(e.what()));
    }
    return false;
}

TransactionChoice askOpenTransaction(QWidget *parent)
{
    if (g_script) {
        // Counted even when the answer list is empty, so a test can tell that the question was
        // asked.
        ++g_script->transactionAsked;
        return g_script->transactionAnswers.isEmpty() ? TransactionChoice::Cancel
                                                      : g_script->transactionAnswers.takeFirst();
    }
    const QString question = QStringLiteral("Commit or roll back the open transaction?");
    if (cancelledForLackOfScreen(question))
        return TransactionChoice::Cancel;
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question, QMessageBox::NoButton,
                    parent);
    QPushButton *commit = box.addButton(QStringLiteral("Commit"), QMessageBox::AcceptRole);
    QPushButton *rollBack = box.addButton(QStringLiteral("Roll back"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // The buttons are compared by pointer because exec() gives no usable standard code for buttons
    // added with a text of their own. Whatever is neither Commit nor Roll back ends as Cancel,
    // which decides nothing about the transaction.
    if (box.clickedButton() == commit)
        return TransactionChoice::Commit;
    if (box.clickedButton() == rollBack)
        return TransactionChoice::RollBack;
    return TransactionChoice::Cancel;
}

JournalChoice askRestoreUnsaved(QWidget *parent, const QString &question)
{
    if (g_script) {
        g_script->journalQuestions.append(question);
        return g_script->journalAnswers.isEmpty() ? JournalChoice::Discard : g_script->journalAnswers.takeFirst();
    }
    // Nobody to answer: kept in the history, where nothing is lost either.
    if (cancelledForLackOfScreen(question))
        return JournalChoice::Discard;
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question, QMessageBox::NoButton,
                    parent);
    QPushButton *restore = box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box.setDefaultButton(restore);
    box.exec();
    // Only a click on Restore restores; every other outcome counts as Discard.
    return box.clickedButton() == restore ? JournalChoice::Restore : JournalChoice::Discard;
}

std::optional<QString> execOpenDialog(QWidget *parent, const QString &fileName, const QString &filter)
{
    // With realFileDialogs set, the script notes the proposed name and control falls through to
    // the real dialog. The offscreen test sits in the else branch, so it cannot cancel a dialog
    // that a test wants to drive itself.
    if (g_script) {
        g_script->openProposed.append(fileName);
        if (!g_script->realFileDialogs)
            return DialogScript::takeAnswer(g_script->openAnswers);
    } else if (cancelledForLackOfScreen(QStringLiteral("Open"))) {
        return std::nullopt;
    }
    return fileDialog(parent, fileName, filter, QFileDialog::AcceptOpen);
}

std::optional<QString> execSaveDialog(QWidget *parent, const QString &fileName, const QString &filter,
                                      QString *selectedFilter)
{
    // Cleared before any route is taken, so a scripted answer or a cancelled dialog leaves no
    // filter from an earlier call.
    if (selectedFilter)
        selectedFilter->clear();
    if (g_script) {
        g_script->saveProposed.append(fileName);
        if (!g_script->realFileDialogs)
            return DialogScript::takeAnswer(g_script->saveAnswers);
    } else if (cancelledForLackOfScreen(QStringLiteral("Save"))) {
        return std::nullopt;
    }
    return fileDialog(parent, fileName, filter, QFileDialog::AcceptSave, selectedFilter);
}

// The earlier script is saved before the new one replaces it. Nested scopes must therefore end in
// reverse order, as local variables do.
ScopedDialogScript::ScopedDialogScript(DialogScript *script) : m_previous(g_script) { g_script = script; }

ScopedDialogScript::~ScopedDialogScript() { g_script = m_previous; }

DialogScript *installedDialogScript() { return g_script; }

bool execDialog(QDialog &dialog)
{
    if (g_script) {
        g_script->dialogsShown.append(dialog.windowTitle());
        if (g_script->dialogDrivers.isEmpty())
            return false;
        // Taken off the list before it runs, so a driver that makes another dialog open leaves the
        // next driver to that one.
        const auto driver = g_script->dialogDrivers.takeFirst();
        return driver(dialog);
    }
    if (cancelledForLackOfScreen(dialog.windowTitle()))
        return false;
    return dialog.exec() == QDialog::Accepted;
}

bool cancelledForLackOfScreen(const QString &caption)
{
    if (!noOneToAsk())
        return false;
    tellStderr(caption, QStringLiteral("no dialog under the offscreen platform: cancelled"));
    return true;
}

} // namespace talvane
