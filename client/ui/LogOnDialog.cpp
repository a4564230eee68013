#include "client/ui/LogOnDialog.h"
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include "common/ui/Dialogs.h"

namespace talvane {

std::optional<Credentials> ExecLogOnDialog(QWidget *parent, const QString &user, const QString &message)
{
    if (DialogScript *script = installedDialogScript()) {
        ++script->logOnCount;
        script->logOnUsers.append(user);
        script->logOnMessages.append(message);
        return DialogScript::takeAnswer(script->logOnAnswers);
    }
    if (cancelledForLackOfScreen(QStringLiteral("Server Log On")))
        return std::nullopt;

    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Server Log On"));
    auto *layout = new QVBoxLayout(&dialog);
    if (!message.isEmpty()) {
        auto *text = new QLabel(message, &dialog);
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        layout->addWidget(text);
    }
    auto *form = new QFormLayout;
    auto *userEdit = new QLineEdit(user, &dialog);
    userEdit->setObjectName(QStringLiteral("EdUserName"));
    auto *passwordEdit = new QLineEdit(&dialog);
    passwordEdit->setObjectName(QStringLiteral("EdPassword"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User name:"), userEdit);
    form->addRow(QStringLiteral("Password:"), passwordEdit);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    (user.isEmpty() ? userEdit : passwordEdit)->setFocus();

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    Credentials result{userEdit->text(), passwordEdit->text()};
    passwordEdit->clear();
    return result;
}

} // namespace talvane
