#include <QApplication>
#include "app/UntMain.h"
#include "common/Settings.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The menu entry the window belongs to: desktops match its icon and name by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.talvane.Talvane"));
    // Where the settings live is decided once, before anything reads them.
    talvane::appFolder();
    TForm1 form;
    form.show();
    return app.exec();
}
