#pragma once
#include <QString>

namespace talvane {

// The fixed texts of the "Help" and "Whats new ?" pages.
QString helpText();
QString whatsNewText();

} // namespace talvane
