#pragma once
#include <QString>

namespace bench {

// The client's single catalogue query, as text the command-line clients can run: the same
// statement the rebuild sends, so the peer does the same work.
QString sqliteCatalogueSql();
QString pgCatalogueSql();

} // namespace bench
