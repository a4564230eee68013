#pragma once
#include <QString>

namespace talvane {

// What a log-on asks for: kept in memory only, never written, logged or shown.
struct Credentials {
    QString user;
    QString password;
};

} // namespace talvane
