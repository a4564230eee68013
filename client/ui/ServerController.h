#pragma once
#include <QString>
#include <optional>
#include <utility>
#include "client/ServerChoice.h"
#include "common/Credentials.h"

class QObject;
class QWidget;

namespace talvane {

class Worker;

// File, Server…: the "Server Selection" dialog over Client.ini. Its "Test" connects on the worker;
// OK writes Client.ini and makes it the configured server.
class ServerController {
public:
    ServerController(QWidget *window, Worker &worker);

    // Shows the dialog; reason: why it opened by itself (empty when the user asked for it). True
    // when the user chose a server: then the aliases are to be listed again. Throws Error when
    // Client.ini cannot be written or no longer reads.
    bool choose(const QString &reason = {});

    // The same in two steps, so that what the old server still holds (an open transaction) can be
    // settled in between: the dialog's choice, nothing written yet; whether it names another
    // server than the configured one; then writing and using it (throws as choose does).
    std::optional<ServerChoice> ask(const QString &reason = {});
    bool changesServer(const ServerChoice &choice) const;
    void apply(const ServerChoice &choice);

private:
    QWidget *m_window;
    Worker &m_worker;
    // The choice the last "Test" reached and the log-on it took, so that OK does not ask again.
    std::optional<std::pair<ServerChoice, std::optional<Credentials>>> m_tested;
    std::optional<std::pair<ServerChoice, std::optional<Credentials>>> m_askedTested; // of the last ask()
};

} // namespace talvane
