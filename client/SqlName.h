#pragma once
#include <QString>

namespace talvane {

// The one rule for writing a name into SQL: as it stands when it is a plain lower-case name that
// no engine reserves, else in double quotes with inner quotes doubled. Names from the catalogue
// never reach a statement any other way.
QString quoteIdentifier(const QString &name);

// schema.name, each part by that rule; the schema left out when empty.
QString qualifiedIdentifier(const QString &schema, const QString &name);

} // namespace talvane
