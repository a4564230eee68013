#include <QTest>
#include "app/UntMain.h"
#include "common/ui/Dialogs.h"
#include "support/TestEnv.h"

class TestSmoke : public QObject {
    Q_OBJECT
private slots:
    void windowOpens()
    {
        testenv::TestServer server(testenv::Engine::Sqlite);
        talvane::DialogScript script;
        talvane::InstallDialogScript(&script);
        TForm1 form;
        QCOMPARE(form.objectName(), QString("Form1"));
        talvane::InstallDialogScript(nullptr);
    }
};
QTEST_MAIN(TestSmoke)
#include "tst_smoke.moc"
