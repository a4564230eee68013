#include "client/ui/ServerController.h"
#include <QObject>
#include <QStringList>
#include "client/Server.h"
#include "client/Worker.h"
#include "client/ui/ServerDialog.h"
#include "common/Settings.h"

namespace talvane {

ServerController::ServerController(QWidget *window, Worker &worker) : m_window(window), m_worker(worker) {}

bool ServerController::choose(const QString &reason)
{
    const QString folder = appFolder();
    const ServerChoice before = readServerChoice(folder);
    m_tested.reset();
    const auto tester = [this, folder](const ServerChoice &choice, QObject *receiver,
                                       std::function<void(const QStringList &)> listed,
                                       std::function<void(const QString &)> failed) {
        struct Probe {
            QStringList aliases;
            std::optional<Credentials> credentials;
        };
        m_worker.call(
            receiver,
            [choice, folder](WorkerContext &) {
                Probe probe;
                probe.aliases = Server::instance().probeAliases(ServerConfig::load(folder, &choice), probe.credentials);
                return probe;
            },
            [this, choice, listed = std::move(listed)](Probe probe) {
                m_tested.emplace(choice, std::move(probe.credentials));
                listed(probe.aliases);
            },
            [failed = std::move(failed)](const Failure &failure) { failed(failure.message); });
    };
    const std::optional<ServerChoice> chosen = execServerDialog(m_window, before, folder, reason, tester);
    const auto tested = std::exchange(m_tested, std::nullopt);
    if (!chosen)
        return false;

    writeServerChoice(folder, *chosen);
    Server &server = Server::instance();
    // A password given for one server is never offered to another.
    if (*chosen != before)
        server.forgetCredentials();
    server.reloadConfig();
    if (tested && tested->first == *chosen && tested->second)
        server.useCredentials(*tested->second);
    return true;
}

} // namespace talvane
