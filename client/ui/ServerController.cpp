/*
 * Lets the user pick a server, tries a choice on the worker thread while the dialog is open, and
 * makes the accepted choice the current one. Credentials that a successful test came back with
 * travel from the test through ask to apply, which uses them only when the choice applied is the
 * one tested.
 */
#include "client/ui/ServerController.h"
#include <QObject>
#include <QStringList>
#include "client/Server.h"
#include "client/Worker.h"
#include "client/ui/ServerDialog.h"
#include "common/Settings.h"

namespace talvane {

ServerController::ServerController(QWidget *window, Worker &worker) : m_window(window), m_worker(worker) {}

std::optional<ServerChoice> ServerController::ask(const QString &reason)
{
    const QString folder = appFolder();
    const ServerChoice before = readServerChoice(folder);
    // A result from an earlier dialog must not pass for a test made in this one.
    m_tested.reset();
    const auto tester = [this, folder](const ServerChoice &choice, QObject *receiver,
                                       std::function<void(const QStringList &)> listed,
                                       std::function<void(const QString &)> failed) {
        struct Probe {
            QStringList aliases;
            std::optional<Credentials> credentials;
        };
        // The job holds copies of the choice and folder because it runs on the worker thread. The
        // answers run on the worker object's own thread, and not at all once receiver is gone.
        m_worker.call(
            receiver,
            [choice, folder](WorkerContext &) {
                Probe probe;
                probe.aliases = Server::instance().probeAliases(ServerConfig::load(folder, &choice), probe.credentials);
                return probe;
            },
            [this, choice, listed = std::move(listed)](Probe probe) {
                // A later successful test replaces this one, so testing A, then B, and accepting A
                // carries no tested credentials over.
                m_tested.emplace(choice, std::move(probe.credentials));
                listed(probe.aliases);
            },
            [failed = std::move(failed)](const Failure &failure) { failed(failure.message); });
    };
    const std::optional<ServerChoice> chosen = execServerDialog(m_window, before, folder, reason, tester);
    m_askedTested = std::exchange(m_tested, std::nullopt);
    return chosen;
}

bool ServerController::changesServer(const ServerChoice &choice) const
{
    return choice != readServerChoice(appFolder());
}

void ServerController::apply(const ServerChoice &choice)
{
    const QString folder = appFolder();
    // Read before the new choice is written; afterwards the two would compare equal and the old
    // credentials would be kept.
    const ServerChoice before = readServerChoice(folder);
    const auto tested = std::exchange(m_askedTested, std::nullopt);
    writeServerChoice(folder, choice);
    Server &server = Server::instance();
    // A password given for one server is never offered to another.
    if (choice != before)
        server.forgetCredentials();
    server.reloadConfig();
    // Comes after forgetCredentials, which would otherwise drop what the test just supplied.
    if (tested && tested->first == choice && tested->second)
        server.useCredentials(*tested->second);
}

bool ServerController::choose(const QString &reason)
{
    const std::optional<ServerChoice> chosen = ask(reason);
    if (!chosen)
        return false;
    apply(*chosen);
    return true;
}

} // namespace talvane
