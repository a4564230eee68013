#include "common/ui/Dialogs.h"
// Placeholder: implemented with the window.
namespace talvane {
void ShowError(const QString &) {}
void ShowApplicationError(const QString &) {}
QString ApplicationErrorText(const QString &m) { return m; }
std::optional<QString> ExecOpenDialog(QWidget *, const QString &, const QString &) { return {}; }
std::optional<QString> ExecSaveDialog(QWidget *, const QString &, const QString &) { return {}; }
std::optional<Credentials> ExecLogOnDialog(QWidget *, const QString &, const QString &) { return {}; }
void InstallDialogScript(DialogScript *) {}
}
