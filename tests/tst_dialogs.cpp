/*
 * Exercises the application's message boxes, file dialogs, log-on dialog and feature dialogs
 * without a person at the screen. A DialogScript is filled with answers and installed through a
 * ScopedDialogScript; while that guard lives, dialog calls take their answers from the script and
 * leave in it what they were asked. The calls therefore sit in an inner block, and the script,
 * declared outside it, is read once the guard has gone. Two tests work differently: one measures
 * the laid-out text of a real message box, the other calls the dialogs with no script and expects
 * them to return as cancelled.
 */
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>
#include "client/ui/LogOnDialog.h"
#include "common/ui/Dialogs.h"

using namespace talvane;

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // The rows fix when a full stop is added. "Before" and "after" in the row names mean the order
    // of character codes: '!' (0x21) and ')' (0x29) lie below '.' (0x2E) and get nothing, while
    // '/' (0x2F) lies just above it and does, so "/tmp/" becomes "/tmp/.". Empty text stays empty.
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
            // An empty text still counts as a box, hence three records below and an empty text in
            // the second.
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
        // showApplicationError records the text with the full stop added, whereas ShowError passed
        // its own text on unchanged.
        QCOMPARE(script.boxes[2].text, QString("'abc' is not a valid integer value."));
    }

    void positionLineInFixedPitch_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("token"); // what the caret points at; empty: no position line
        // clang-format off
        QTest::newRow("syntax error") << "ERROR:  syntax error at or near \"fro\"\nLINE 1: select 1 fro\n                 ^"
                                      << "fro";
        // The "<" of "a<b" would start a tag if the message went into rich text unescaped, and the
        // words after it would be lost. The hint checks that text behind the caret line survives.
        QTest::newRow("hint after, markup in the text")
            << "ERROR:  column \"wx\" does not exist\nLINE 3: where a<b and wx > 1\n                      ^\n"
               "HINT:  Perhaps you meant to reference the column \"t.w\"."
            << "wx";
        QTest::newRow("no position") << "ERROR:  division by zero" << "";
        // A caret alone does not make a position; a LINE line has to come before it.
        QTest::newRow("caret without LINE") << "x\n  ^" << "";
        // clang-format on
    }
    void positionLineInFixedPitch()
    {
        QFETCH(QString, message);
        QFETCH(QString, token);
        const std::unique_ptr<QMessageBox> box = makeMessageBox("Error", message);
        // The object name that QMessageBox gives its text label. The label belongs to the box, so
        // the pointer is good only while box lives.
        auto *label = box->findChild<QLabel *>("qt_msgbox_label");
        QVERIFY(label);
        if (token.isEmpty()) {
            QCOMPARE(label->text(), message);
            QVERIFY(positionedErrorHtml(message).isEmpty());
            return;
        }
        QCOMPARE(label->textFormat(), Qt::RichText);
        // Laid out as the label lays it out, the caret stands under the token's first character.
        QTextDocument doc;
        // Without the label's own font the document would be measured in the default one.
        doc.setDefaultFont(label->font());
        doc.setHtml(label->text());
        const QString plain = doc.toPlainText();
        QVERIFY2(plain.contains(token) && plain.contains("HINT") == message.contains("HINT"), qPrintable(plain));
        // Gives the x coordinate of a character. An index into plain serves as a document
        // position, since a block end counts as one character in both; the layout wants it
        // relative to its block, so the block's start is subtracted.
        const auto xOf = [&](qsizetype at) {
            const QTextBlock block = doc.findBlock(int(at));
            doc.documentLayout()->blockBoundingRect(block); // lays the block out
            const int inBlock = int(at - block.position());
            return block.layout()->lineForTextPosition(inBlock).cursorToX(inBlock);
        };
        // The search starts at "LINE " because the message names the token earlier as well, as in
        // near "fro".
        const qsizetype tokenAt = plain.indexOf(token, plain.indexOf("LINE "));
        QCOMPARE(xOf(plain.indexOf(u'^')), xOf(tokenAt));
        // The first characters of a proportional font differ in width; the fixed-pitch ones do not.
        QTextCursor caret(&doc);
        caret.setPosition(int(plain.indexOf(u'^')));
        // QFontInfo describes the font the system really picked, not the one that was asked for.
        QVERIFY(QFontInfo(caret.charFormat().font()).fixedPitch());
    }

    void answersAreConsumedInOrderAndRunDryAsCancel()
    {
        DialogScript script;
        // nullopt is a cancel given on purpose. The third open call below finds the list used up
        // and must look the same to its caller.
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

        // Proposals are recorded even when no answer is left: three calls against two answers
        // leave three entries.
        QCOMPARE(script.openProposed, (QStringList{"/proposed.sql", "", "x"}));
        QCOMPARE(script.saveProposed, (QStringList{"s", "t"}));
        QVERIFY(first.has_value());
        // The user comes from the scripted answer, not from the "bob" that the dialog was opened
        // with.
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
        // With both guards gone this box reaches neither script, so outer still holds two.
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
        // Each driver gets the built dialog, and its return value becomes the result of
        // execDialog: true for accepted, false for cancelled.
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
            // Callers dereference the returned pointer within the call, so the dialog lives until
            // execDialog has returned.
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

// The class is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
