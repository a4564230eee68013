#include "client/Table.h"
// Placeholder: implemented with the client.
namespace talvane {
void Table::setDatabaseName(const QString &n) { m_database = n; }
void Table::setTableName(const QString &n) { close(); m_table = n; }
void Table::open() {}
void Table::close() { m_active = false; m_fields.clear(); }
}
