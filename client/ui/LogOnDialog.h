#pragma once
#include <optional>
#include "common/Credentials.h"

class QWidget;

namespace talvane {

// "Server Log On": the request's sentence, user name (proposed) and password, and the server's own
// words behind "Details". An installed DialogScript answers it; an empty optional means the user
// cancelled.
std::optional<Credentials> execLogOnDialog(QWidget *parent, const LogOnRequest &request);

} // namespace talvane
