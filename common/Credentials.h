#pragma once
#include <QString>

namespace talvane {

// What a log-on asks for: kept in memory only, never written, logged or shown.
struct Credentials {
    QString user;
    QString password;
};

// What the log-on dialog says: one plain sentence, with the server's own words (and the client
// library's warnings) behind a "Details" expander.
struct LogOnRequest {
    QString user;   // proposed in the dialog
    QString prompt; // e.g. "The server at 127.0.0.1:5432 asks for the password of user alice."
    QString details;
};

} // namespace talvane
