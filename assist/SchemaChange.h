#pragma once
#include <QStringView>

namespace talvane {

// Whether a statement of the text begins with CREATE, ALTER, DROP, COMMENT or RENAME, so the
// catalogue read before it may be out of date. Words in quotes and comments do not count.
bool changesSchema(QStringView text);

} // namespace talvane
