#pragma once
#include <QString>

// The fixed texts of the "Help" and "Whats new ?" pages.
QString helpText();
QString whatsNewText();
