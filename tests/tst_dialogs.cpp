#include <QCoreApplication>
#include <QTest>
#include "client/ui/LogOnDialog.h"
#include "common/ui/Dialogs.h"

using namespace talvane;

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void applicationErrorText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("letter") << "'abc' is not a valid integer value" << "'abc' is not a valid integer value.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("before full stop: !") << "Stop!" << "Stop!";
        QTest::newRow("before full stop: )") << "(x)" << "(x)";
        QTest::newRow("after full stop: /") << "/tmp/" << "/tmp/.";
        QTest::newRow("digit") << "code 42" << "code 42.";
        QTest::newRow("non-ascii") << QString::fromUtf8("naïve é") << QString::fromUtf8("naïve é.");
        QTest::newRow("empty") << "" << "";
    }
    void applicationErrorText()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(ApplicationErrorText(message), expected);
    }

    void boxesAreRecordedWithTheirCaptions()
    {
        DialogScript script;
        {
            const ScopedDialogScript scripted(&script);
            ShowError("Table \"x\" not found");
            ShowError("");
            ShowApplicationError("'abc' is not a valid integer value");
        }
        QCOMPARE(script.boxes.size(), 3);
        QCOMPARE(script.boxes[0].caption, QString("Error"));
        QCOMPARE(script.boxes[0].text, QString("Table \"x\" not found"));
        QCOMPARE(script.boxes[1].text, QString());
        // The application title is the executable's name.
        QCOMPARE(script.boxes[2].caption, QString("tst_dialogs"));
        QCOMPARE(script.boxes[2].caption, QCoreApplication::applicationName());
        QCOMPARE(script.boxes[2].text, QString("'abc' is not a valid integer value."));
    }

    void answersAreConsumedInOrderAndRunDryAsCancel()
    {
        DialogScript script;
        script.openAnswers = {QString("/a.sql"), std::nullopt};
        script.saveAnswers = {QString("/b")};
        script.logOnAnswers = {Credentials{"alice", "pw"}};
        std::optional<Credentials> first, second;
        {
            const ScopedDialogScript scripted(&script);
            QCOMPARE(ExecOpenDialog(nullptr, "/proposed.sql", "Sql (*.sql)"), std::optional<QString>("/a.sql"));
            QCOMPARE(ExecOpenDialog(nullptr, "", "Sql (*.sql)"), std::optional<QString>());
            QCOMPARE(ExecOpenDialog(nullptr, "x", "Sql (*.sql)"), std::optional<QString>());
            QCOMPARE(ExecSaveDialog(nullptr, "s", "sql (*.sql)"), std::optional<QString>("/b"));
            QCOMPARE(ExecSaveDialog(nullptr, "t", "sql (*.sql)"), std::optional<QString>());
            first = ExecLogOnDialog(nullptr, "bob", "password required");
            second = ExecLogOnDialog(nullptr, "alice", "password authentication failed");
        }

        QCOMPARE(script.openProposed, (QStringList{"/proposed.sql", "", "x"}));
        QCOMPARE(script.saveProposed, (QStringList{"s", "t"}));
        QVERIFY(first.has_value());
        QCOMPARE(first->user, QString("alice"));
        QCOMPARE(first->password, QString("pw"));
        QVERIFY(!second.has_value());
        QCOMPARE(script.logOnCount, 2);
        QCOMPARE(script.logOnUsers, (QStringList{"bob", "alice"}));
        QCOMPARE(script.logOnMessages, (QStringList{"password required", "password authentication failed"}));
        QVERIFY(script.boxes.isEmpty());
    }

    // A script answers while its guard lives; the one installed before it answers again afterwards.
    void scriptsGoWithTheirGuards()
    {
        DialogScript outer, inner;
        {
            const ScopedDialogScript outerScripted(&outer);
            ShowError("one");
            {
                const ScopedDialogScript innerScripted(&inner);
                ShowError("two");
            }
            ShowError("three");
        }
        QVERIFY(!installedDialogScript());
        ShowError("shown on stderr");
        QCOMPARE(outer.boxes.size(), 2);
        QCOMPARE(outer.boxes[0].text, QString("one"));
        QCOMPARE(outer.boxes[1].text, QString("three"));
        QCOMPARE(inner.boxes.size(), 1);
        QCOMPARE(inner.boxes[0].text, QString("two"));
    }

    void offscreenWithoutScriptNeverBlocks()
    {
        // Nobody could answer a modal dialog here: each call returns at once as cancelled.
        QCOMPARE(QGuiApplication::platformName(), QString("offscreen"));
        ShowError("shown on stderr");
        ShowApplicationError("shown on stderr");
        QVERIFY(!ExecOpenDialog(nullptr, "", "Sql (*.sql)").has_value());
        QVERIFY(!ExecSaveDialog(nullptr, "", "sql (*.sql)").has_value());
        QVERIFY(!ExecLogOnDialog(nullptr, "u", "m").has_value());
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
