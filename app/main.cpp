#include <QApplication>
#include "app/UntMain.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TForm1 form;
    form.show();
    return app.exec();
}
