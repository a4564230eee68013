/*
 * Opens the main window on a SQLite test server and checks that its object name is Form1.
 */
#include <QTest>
#include "app/UntMain.h"
#include "support/ScriptedWindow.h"

class TestSmoke : public QObject {
    Q_OBJECT
private slots:
    void windowOpens()
    {
        testenv::ScriptedWindow w(testenv::Engine::Sqlite);
        TForm1 &form = w.create();
        QCOMPARE(form.objectName(), QString("Form1"));
    }
};
QTEST_MAIN(TestSmoke)
#include "tst_smoke.moc"
