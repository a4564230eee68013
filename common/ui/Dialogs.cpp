#include "common/ui/Dialogs.h"
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cstdio>

namespace talvane {

namespace {

DialogScript *g_script = nullptr;

// Under the offscreen platform nobody could answer a modal dialog: say what it would have shown
// and answer "cancel" rather than hang.
bool noOneToAsk() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

void tellStderr(const QString &caption, const QString &text)
{
    std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(text));
}

void messageBox(const QString &caption, const QString &text)
{
    if (g_script) {
        g_script->boxes.append({caption, text});
        return;
    }
    if (noOneToAsk()) {
        tellStderr(caption, text);
        return;
    }
    // No parent: the box is centred on the screen.
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.exec();
}

template <typename T>
std::optional<T> takeAnswer(QList<std::optional<T>> &answers)
{
    if (answers.isEmpty())
        return std::nullopt;
    return answers.takeFirst();
}

std::optional<QString> fileDialog(QWidget *parent, const QString &fileName, const QString &filter,
                                  QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(QString());
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

void ShowError(const QString &message) { messageBox(QStringLiteral("Error"), message); }

QString ApplicationErrorText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void ShowApplicationError(const QString &message)
{
    messageBox(QCoreApplication::applicationName(), ApplicationErrorText(message));
}

std::optional<QString> ExecOpenDialog(QWidget *parent, const QString &fileName, const QString &filter)
{
    if (g_script) {
        g_script->openProposed.append(fileName);
        return takeAnswer(g_script->openAnswers);
    }
    if (noOneToAsk()) {
        tellStderr(QStringLiteral("Open"), QStringLiteral("no dialog under the offscreen platform: cancelled"));
        return std::nullopt;
    }
    return fileDialog(parent, fileName, filter, QFileDialog::AcceptOpen);
}

std::optional<QString> ExecSaveDialog(QWidget *parent, const QString &fileName, const QString &filter)
{
    if (g_script) {
        g_script->saveProposed.append(fileName);
        return takeAnswer(g_script->saveAnswers);
    }
    if (noOneToAsk()) {
        tellStderr(QStringLiteral("Save"), QStringLiteral("no dialog under the offscreen platform: cancelled"));
        return std::nullopt;
    }
    return fileDialog(parent, fileName, filter, QFileDialog::AcceptSave);
}

std::optional<Credentials> ExecLogOnDialog(QWidget *parent, const QString &user, const QString &message)
{
    if (g_script) {
        ++g_script->logOnCount;
        g_script->logOnUsers.append(user);
        g_script->logOnMessages.append(message);
        return takeAnswer(g_script->logOnAnswers);
    }
    if (noOneToAsk()) {
        tellStderr(QStringLiteral("Server Log On"), QStringLiteral("no dialog under the offscreen platform: cancelled"));
        return std::nullopt;
    }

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

void InstallDialogScript(DialogScript *script) { g_script = script; }

} // namespace talvane
