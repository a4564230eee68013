#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include "client/Server.h"

class QWidget;

namespace talvane {

// Modal error box: caption "Error", error icon, the message, one "OK" button.
void ShowError(const QString &message);

// What the application shows for an error that no handler caught: the message (a full stop added
// when it ends in a character that sorts after "."), the application title as caption.
void ShowApplicationError(const QString &message);
QString ApplicationErrorText(const QString &message);

// The file dialogs; an empty optional means the user cancelled.
std::optional<QString> ExecOpenDialog(QWidget *parent, const QString &fileName, const QString &filter);
std::optional<QString> ExecSaveDialog(QWidget *parent, const QString &fileName, const QString &filter);
// "Server Log On": user name and password.
std::optional<Credentials> ExecLogOnDialog(QWidget *parent, const QString &user, const QString &message);

// Answers every blocking dialog in advance, so no test waits for a person. While installed no
// real dialog opens; an answer list that runs dry answers "cancel".
struct DialogScript {
    struct Box {
        QString caption;
        QString text;
    };
    QList<Box> boxes;                                   // every message box shown, in order
    QList<std::optional<QString>> openAnswers;          // consumed front first
    QList<std::optional<QString>> saveAnswers;
    QList<std::optional<Credentials>> logOnAnswers;
    QStringList openProposed;                           // the file name each open dialog showed
    QStringList saveProposed;
    int logOnCount = 0;
    QStringList logOnUsers;                              // the user name each log-on dialog proposed
    QStringList logOnMessages;                           // the server's message each one showed
};
void InstallDialogScript(DialogScript *script);   // nullptr: real dialogs again

} // namespace talvane
