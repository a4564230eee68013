/*
 * Asks for a user name and password, starting from a proposed name, and gives back nothing when
 * the user cancels. An installed script answers first, then the check for a missing screen can
 * cancel, and only after both is a modal dialog built and run. The server's details, when there
 * are any, sit folded under a button between the form and the OK and Cancel buttons.
 */
#include "client/ui/LogOnDialog.h"
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include "common/ui/Dialogs.h"

namespace talvane {

namespace {

// A "Details" button that shows and hides the text under it; the dialog keeps the size it needs.
void addDetails(QDialog &dialog, QVBoxLayout *layout, const QString &details)
{
    auto *toggle = new QToolButton(&dialog);
    toggle->setObjectName(QStringLiteral("BtnDetails"));
    toggle->setText(QStringLiteral("Details"));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    auto *text = new QPlainTextEdit(details, &dialog);
    text->setObjectName(QStringLiteral("MemoDetails"));
    text->setReadOnly(true);
    // Six lines of text plus 12 pixels: with a line spacing of 16 that is 108 pixels, and longer
    // details scroll.
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 6 + 12);
    // Hidden to match the unchecked button and its right arrow; toggled only fires on a change, so
    // the two must agree from the start.
    text->setVisible(false);
    QObject::connect(toggle, &QToolButton::toggled, &dialog, [toggle, text, &dialog](bool shown) {
        toggle->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
        text->setVisible(shown);
        dialog.adjustSize();
    });
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    layout->addWidget(text);
}

} // namespace

std::optional<Credentials> execLogOnDialog(QWidget *parent, const LogOnRequest &request)
{
    // The request is recorded before the answer is taken, so the script's lists hold every prompt
    // it was asked, including those it answers with a cancel.
    if (DialogScript *script = installedDialogScript()) {
        ++script->logOnCount;
        script->logOnUsers.append(request.user);
        script->logOnMessages.append(request.prompt);
        script->logOnDetails.append(request.details);
        return DialogScript::takeAnswer(script->logOnAnswers);
    }
    if (cancelledForLackOfScreen(QStringLiteral("Server Log On")))
        return std::nullopt;

    // On the stack, and parent of the widgets made below, so their pointers stay good until the
    // return.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("LogOnDialog"));
    dialog.setWindowTitle(QStringLiteral("Server Log On"));
    dialog.setMinimumWidth(440);
    auto *layout = new QVBoxLayout(&dialog);
    auto *prompt = new QLabel(request.prompt, &dialog);
    prompt->setObjectName(QStringLiteral("LblPrompt"));
    prompt->setWordWrap(true);
    // Shown literally: a prompt containing angle brackets is not taken for rich text.
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);

    auto *form = new QFormLayout;
    auto *userEdit = new QLineEdit(request.user, &dialog);
    userEdit->setObjectName(QStringLiteral("EdUserName"));
    auto *passwordEdit = new QLineEdit(&dialog);
    passwordEdit->setObjectName(QStringLiteral("EdPassword"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User name:"), userEdit);
    form->addRow(QStringLiteral("Password:"), passwordEdit);
    layout->addLayout(form);
    if (!request.details.isEmpty())
        addDetails(dialog, layout, request.details);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    (request.user.isEmpty() ? userEdit : passwordEdit)->setFocus();

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The fields can still be read here, since closing the dialog only hides it. The result has
    // its own strings, so clearing the password field next does not empty it.
    Credentials result{userEdit->text(), passwordEdit->text()};
    passwordEdit->clear();
    return result;
}

} // namespace talvane
