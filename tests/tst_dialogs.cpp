#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include "client/ui/LogOnDialog.h"
#include "common/ui/Dialogs.h"

using namespace talvane;

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void applicationErrorTextOfAnEscapedError_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("letter") << "'abc' is not a valid integer value" << "'abc' is not a valid integer value.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("before full stop: !") << "Stop!" << "Stop!";
        QTest::newRow("before full stop: )") << "(x)" << "(x)";
        QTest::newRow("after full stop: /") << "/tmp/" << "/tmp/.";
        QTest::newRow("digit") << "code 42" << "code 42.";
        QTest::newRow("non-ascii") << QString::fromUtf8("naïve é") << QString::fromUtf8("naïve é.");
        QTest::newRow("empty") << "" << "";
        // clang-format on
    }
    void applicationErrorTextOfAnEscapedError()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(applicationErrorText(message), expected);
    }

    void boxesAreRecordedWithTheirCaptions()
    {
        DialogScript script;
        {
            const ScopedDialogScript scripted(&script);
            ShowError("Table \"x\" not found");
            ShowError("");
            showApplicationError("'abc' is not a valid integer value");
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
            QCOMPARE(execOpenDialog(nullptr, "/proposed.sql", "Sql (*.sql)"), std::optional<QString>("/a.sql"));
            QCOMPARE(execOpenDialog(nullptr, "", "Sql (*.sql)"), std::optional<QString>());
            QCOMPARE(execOpenDialog(nullptr, "x", "Sql (*.sql)"), std::optional<QString>());
            QCOMPARE(execSaveDialog(nullptr, "s", "sql (*.sql)"), std::optional<QString>("/b"));
            QCOMPARE(execSaveDialog(nullptr, "t", "sql (*.sql)"), std::optional<QString>());
            first = execLogOnDialog(nullptr, {"bob", "asks for the password", "fe_sendauth: no password supplied"});
            second = execLogOnDialog(nullptr, {"alice", "password was wrong", "password authentication failed"});
        }

        QCOMPARE(script.openProposed, (QStringList{"/proposed.sql", "", "x"}));
        QCOMPARE(script.saveProposed, (QStringList{"s", "t"}));
        QVERIFY(first.has_value());
        QCOMPARE(first->user, QString("alice"));
        QCOMPARE(first->password, QString("pw"));
        QVERIFY(!second.has_value());
        QCOMPARE(script.logOnCount, 2);
        QCOMPARE(script.logOnUsers, (QStringList{"bob", "alice"}));
        QCOMPARE(script.logOnMessages, (QStringList{"asks for the password", "password was wrong"}));
        QCOMPARE(script.logOnDetails,
                 (QStringList{"fe_sendauth: no password supplied", "password authentication failed"}));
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

    // A dialog defined beside its feature is built for real and handed to the next driver.
    void dialogDriversAnswerInOrder()
    {
        DialogScript script;
        QStringList seen;
        script.dialogDrivers = {[&](QDialog &d) {
                                    seen << d.findChild<QLineEdit *>("EdName")->text();
                                    return true;
                                },
                                [&](QDialog &d) {
                                    seen << d.findChild<QLineEdit *>("EdName")->text();
                                    return false;
                                }};
        const auto dialog = [](const QString &title, const QString &text) {
            auto d = std::make_unique<QDialog>();
            d->setWindowTitle(title);
            (new QLineEdit(text, d.get()))->setObjectName("EdName");
            return d;
        };
        {
            const ScopedDialogScript scripted(&script);
            QVERIFY(execDialog(*dialog("First", "one")));
            QVERIFY(!execDialog(*dialog("Second", "two")));
            QVERIFY(!execDialog(*dialog("Third", "three"))); // no driver left: cancelled
        }
        QCOMPARE(seen, (QStringList{"one", "two"}));
        QCOMPARE(script.dialogsShown, (QStringList{"First", "Second", "Third"}));
        QVERIFY(!execDialog(*dialog("Offscreen", "")));
    }

    void offscreenWithoutScriptNeverBlocks()
    {
        // Nobody could answer a modal dialog here: each call returns at once as cancelled.
        QCOMPARE(QGuiApplication::platformName(), QString("offscreen"));
        ShowError("shown on stderr");
        showApplicationError("shown on stderr");
        QVERIFY(!execOpenDialog(nullptr, "", "Sql (*.sql)").has_value());
        QVERIFY(!execSaveDialog(nullptr, "", "sql (*.sql)").has_value());
        QVERIFY(!execLogOnDialog(nullptr, {"u", "m", {}}).has_value());
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
