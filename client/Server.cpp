#include "client/Server.h"
// Placeholder: implemented with the client.
namespace talvane {
ServerConfig ServerConfig::load(const QString &) { return {}; }
Connection::Connection(const QString &n, Engine e) : m_name(n), m_engine(e) {}
Connection::Connection(Connection &&o) noexcept { *this = std::move(o); }
Connection &Connection::operator=(Connection &&o) noexcept { std::swap(m_name, o.m_name); std::swap(m_engine, o.m_engine); return *this; }
Connection::~Connection() {}
QSqlDatabase Connection::database() const { return QSqlDatabase::database(m_name, false); }
sqlite3 *Connection::sqliteHandle() const { return nullptr; }
pg_conn *Connection::pgHandle() const { return nullptr; }
void Connection::close() {}
Server &Server::instance() { static Server s; return s; }
void Server::reloadConfig() {}
const ServerConfig &Server::config() { if (!m_config) m_config = ServerConfig(); return *m_config; }
void Server::setLogOnHandler(LogOnHandler h) { m_logOn = std::move(h); }
void Server::forgetCredentials() { m_credentials.reset(); }
QStringList Server::listAliases() { return {}; }
Connection Server::connect(const QString &, int) { return {}; }
}
