#include <QPlainTextEdit>
#include <QTextEdit>
#include "app/UntMain.h"
// Placeholder: the fixed texts come with the window.
void TForm1::BuildHelpTexts() {}
