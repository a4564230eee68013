#pragma once
#include <QString>
#include <optional>
#include "common/Credentials.h"

class QWidget;

namespace talvane {

// "Server Log On": user name and password, the user name proposed, the server's message shown.
// An installed DialogScript answers it; an empty optional means the user cancelled.
std::optional<Credentials> ExecLogOnDialog(QWidget *parent, const QString &user, const QString &message);

} // namespace talvane
