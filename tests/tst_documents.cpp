/*
 * Checks how the main window creates, opens, saves and restores a document, which is a .sql text
 * with a .csv parameter table and a .mr remark under the same base name. A test builds a Fixture,
 * prepares files and settings in it, and only then creates the window, because start-up reads the
 * InitialDir setting. It then works through the window's actions, with file dialogs answered by
 * the fixture's script or, for real ones, by a FileDialogDriver. The outcome is read from the
 * bytes on disk, the stored settings, the recorded boxes and the state of the form.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <functional>
#include <unistd.h>
#include "app/UntMain.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "documents/DocumentFiles.h"
#include "documents/MemoFile.h"
#include "documents/ParamFile.h"
#include "execution/ParamGrid.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using namespace talvane;

using Cells = QList<QStringList>;

namespace {

// What the new-document action puts in the editor: lines of two spaces under the keywords and a
// line break at the end.
const QString NewText = QStringLiteral("Select\n  \nFrom\n  \nWhere\n  \n");
// What the editor holds after a start that restores no document. Its lines under the keywords are
// empty and it has no final break, so a test can tell it from NewText.
const QString DesignText = QStringLiteral("Select\n\nFrom\n\nWhere");
// The same table twice, as file bytes with CRLF line ends and as grid rows with the header first;
// change both together.
const QByteArray WorkedCsv("Name,Type,Value\r\nTemp,Date,01/01/2001\r\nId,Integer,7\r\n");
const Cells WorkedCells{{"Name", "Type", "Value"}, {"Temp", "Date", "01/01/2001"}, {"Id", "Integer", "7"}};

// A program folder, scripted dialogs and a folder for documents, for one test.
struct Fixture : testenv::ScriptedWindow {
    // Deleted with its contents when the fixture goes, so no document carries over to the next
    // test or data row.
    QTemporaryDir docs;
    Fixture() : ScriptedWindow(testenv::Engine::Sqlite) {}
    QString path(const QString &name) const { return docs.filePath(name); }
    // Raw bytes, so that a change to any key shows and not just to those a test names.
    QByteArray settingsBytes() const { return bytesOf(server.appFolder() + "Param.ini"); }

    // An unreadable file gives a marker instead of empty bytes; otherwise a file that was not
    // written would pass for an empty one.
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Ends the whole run on failure. QVERIFY in a helper would only leave the helper, and the test
    // would go on without its file. Line ends go out exactly as given, since the file is not
    // opened in text mode.
    static void put(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    // Hidden files are listed too, so that a temporary file left behind by a save shows up.
    // Sorting by name makes the result comparable with a fixed list.
    QStringList files() const { return QDir(docs.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // last() must not be called on an empty list, hence the check; without a box the text is null.
    QString lastBox() const { return script.boxes.isEmpty() ? QString() : script.boxes.last().text; }
};

// Answers the real file dialog that opens next through its own widgets, as a person would: types
// the name (unless it is null: the proposed name stands) and presses the accept button. A box
// that the dialog shows on its own (a question) is recorded, answered No, and the dialog then
// cancelled.
class FileDialogDriver : public QObject {
public:
    // Starts polling at once. A driver has to exist before the action that opens the dialog is
    // triggered, because that call returns only after the dialog has closed; the timer runs in the
    // dialog's own event loop.
    explicit FileDialogDriver(const QString &typed) : m_typed(typed)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }
    bool answered = false;
    QStringList questions;

private:
    // Does one step a tick and returns early while something is not ready, such as a dialog not
    // yet open or a name box without focus; the next tick tries again.
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // Looked at first because a question box lies over the file dialog and is then the active
        // modal widget.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            questions << box->text();
            if (QAbstractButton *no = box->button(QMessageBox::No))
                no->click();
            else
                box->reject();
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return;
        // A file dialog still open on a later tick did not close on its answer. Rejecting it ends
        // its event loop, so the test can go on to its checks instead of hanging.
        if (answered) {
            dialog->reject();
            return;
        }
        // Object names that Qt's own file dialog gives its parts. A native dialog has no such
        // widgets, which is why initTestCase turns native dialogs off.
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
        if (!name || !buttons)
            return;
        // Typing goes to the name box that has the focus, as a person's does; without it the
        // dialog would rewrite the box from the file list's selection.
        if (!m_typed.isNull() && !name->hasFocus()) {
            dialog->activateWindow();
            name->setFocus();
            return;
        }
        // Set before the click is sent, so that ticks arriving while a question box is up do not
        // type and click a second time.
        answered = true;
        // Null and empty differ here: only null keeps the proposed name. Selecting the whole name
        // first lets the typed one replace it.
        if (!m_typed.isNull()) {
            name->selectAll();
            QTest::keyClicks(name, m_typed);
            // The completion list that typing may open would take the click that follows.
            if (QCompleter *completer = name->completer())
                completer->popup()->hide();
        }
        // The two modes have different standard buttons, and button() returns null for one the box
        // does not have.
        QPushButton *accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                              : QDialogButtonBox::Open);
        // Clicked from a timer of its own: a question box runs its own event loop, in which this
        // one polls on.
        QTimer::singleShot(0, accept, [accept] { QTest::mouseClick(accept, Qt::LeftButton); });
    }

    QString m_typed;
    QTimer m_timer;
};

// Replaces the grid's content, header row included. The rows are set first so that the cells
// exist. setCell takes the column first while cells is indexed by row: "Integer" in
// WorkedCells[2][1] goes to setCell(1, 2).
void fillGrid(ParamGrid &grid, const Cells &cells)
{
    grid.setRows(int(cells.size()));
    for (int r = 0; r < cells.size(); ++r)
        for (int c = 0; c < cells[r].size(); ++c)
            grid.setCell(c, r, cells[r][c]);
}

// What ClearParamGrid leaves of a table whose last data row is {name, type, value}.
Cells cleared(const QString &type, const QString &value) { return {{"Name", "Type", "Value"}, {"", type, value}}; }

} // namespace

class TestDocuments : public QObject {
    Q_OBJECT
private slots:
    // The file dialogs a test drives are Qt's own widgets.
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void newDocumentSavedAtOnce()
    {
        Fixture fx;
        const QString proposed = fx.path("earlier.sql");
        // Written before the window is created, which reads it at start-up. No such file exists,
        // so nothing is loaded, yet the name still becomes the proposal of both dialogs.
        writeSetting("InitialDir", proposed);
        TForm1 &form = fx.create();
        // The remark and the flag are given values that New must leave alone; the title and the
        // grid get values that it must replace.
        form.ui.MemoRemark->setPlainText("keep me");
        form.setModified(true);
        form.setWindowTitle("something else");
        fillGrid(form.paramGrid(), WorkedCells);

        form.ui.MiNew->trigger();
        QCOMPARE(form.ui.Memo1->toPlainText(), NewText);
        QCOMPARE(form.ui.MemoRemark->toPlainText(), "keep me");
        QCOMPARE(form.isModified(), true);
        QCOMPARE(form.windowTitle(), TForm1::Title);
        QCOMPARE(form.ui.OpenDialog1->fileName, proposed);
        QCOMPARE(form.ui.SaveDialog1->fileName, proposed);
        // Clearing keeps one data row, the last, and blanks only its name: Id, Integer, 7 becomes
        // an empty name with Integer and 7.
        QCOMPARE(form.paramGrid().allCells(), cleared("Integer", "7"));

        fx.saveFile(form, fx.path("n1"));
        QCOMPARE(fx.script.saveProposed, QStringList{proposed});
        QCOMPARE(fx.bytesOf(fx.path("n1.sql")), QByteArray("Select\r\n  \r\nFrom\r\n  \r\nWhere\r\n  \r\n"));
        // Each line break takes two bytes: 8 + 4 + 6 + 4 + 7 + 4 = 33.
        QCOMPARE(fx.bytesOf(fx.path("n1.sql")).size(), 33);
        // An empty name is written as a pair of quotes, while the filled cells stay unquoted.
        QCOMPARE(fx.bytesOf(fx.path("n1.csv")), QByteArray("Name,Type,Value\r\n\"\",Integer,7\r\n"));
        QCOMPARE(fx.bytesOf(fx.path("n1.mr")), QByteArray("keep me"));
        // LastFile keeps the name as it was typed, InitialDir the name with its .sql ending.
        QCOMPARE(readSetting("LastFile", ""), fx.path("n1"));
        QCOMPARE(readSetting("InitialDir", ""), fx.path("n1.sql"));
        QCOMPARE(form.ui.SaveDialog1->fileName, fx.path("n1"));
        QCOMPARE(form.ui.OpenDialog1->fileName, proposed);
        // Saving does not clear the modified flag, nor does it put the file name in the title.
        QCOMPARE(form.isModified(), true);
        QCOMPARE(form.windowTitle(), TForm1::Title);
        QVERIFY(fx.script.boxes.isEmpty());
    }

    // The real save dialog, not the script: saving over an existing document asks nothing.
    void realSaveDialogReplacesWithoutAsking_data()
    {
        QTest::addColumn<QString>("typed"); // null: the proposed name (the open document)
        QTest::addColumn<QString>("document");
        // clang-format off
        QTest::newRow("the open document, as proposed") << QString() << "q1";
        // A bare name, which the dialog resolves against the folder it is showing.
        QTest::newRow("another existing file, typed") << "other.sql" << "other";
        // clang-format on
    }
    void realSaveDialogReplacesWithoutAsking()
    {
        QFETCH(QString, typed);
        QFETCH(QString, document);
        Fixture fx;
        // Both documents exist in full, so whichever row runs, the save meets existing files.
        for (const QString &base : {fx.path("q1"), fx.path("other")}) {
            fx.put(base + ".sql", "old text\r\n");
            fx.put(base + ".csv", WorkedCsv);
            fx.put(base + ".mr", "old remark");
        }
        writeSetting("InitialDir", fx.path("q1.sql"));
        TForm1 &form = fx.create();
        // Start-up has restored q1, which makes it the open document and so the name proposed on
        // saving.
        QCOMPARE(form.ui.Memo1->toPlainText(), "old text\n");
        form.ui.Memo1->setPlainText("new text");
        form.ui.MemoRemark->setPlainText("new remark");
        fx.script.realFileDialogs = true;

        FileDialogDriver driver(typed);
        form.ui.Save1->trigger();

        QVERIFY(driver.answered);
        // An overwrite question would have been recorded here and answered No, leaving the old
        // bytes in place.
        QVERIFY2(driver.questions.isEmpty(), qPrintable(driver.questions.join(" | ")));
        QCOMPARE(fx.script.saveProposed, QStringList{fx.path("q1.sql")});
        QVERIFY2(fx.script.boxes.isEmpty(), qPrintable(fx.lastBox()));
        QCOMPARE(fx.bytesOf(fx.path(document + ".sql")), QByteArray("new text"));
        QCOMPARE(fx.bytesOf(fx.path(document + ".mr")), QByteArray("new remark"));
        QCOMPARE(readSetting("InitialDir", ""), fx.path(document + ".sql"));
    }

    // The real open dialog takes a typed name of a file that does not exist; Open then says so,
    // the parameter table emptied and the editor kept.
    void realOpenDialogTakesAMissingName()
    {
        Fixture fx;
        TForm1 &form = fx.create();
        form.ui.Memo1->setPlainText("kept text");
        fillGrid(form.paramGrid(), WorkedCells);
        fx.script.realFileDialogs = true;
        const QString missing = fx.path("missing.sql");

        FileDialogDriver driver(missing);
        form.ui.Open1->trigger();

        QVERIFY(driver.answered);
        QVERIFY2(driver.questions.isEmpty(), qPrintable(driver.questions.join(" | ")));
        QVERIFY2(fx.lastBox().startsWith("Cannot open file " + missing), qPrintable(fx.lastBox()));
        QCOMPARE(form.ui.Memo1->toPlainText(), QString("kept text"));
        // The header and the one row that clearing leaves; the grid had three rows before.
        QCOMPARE(form.paramGrid().rows(), 2);
        // The name is stored although the file could not be opened.
        QCOMPARE(readSetting("InitialDir", ""), missing);
    }

    void emptyRemarkGivesAnEmptyFile()
    {
        Fixture fx;
        TForm1 &form = fx.create();
        // With an old remark on disk, a save that merely skipped an empty remark would leave this
        // text behind.
        fx.put(fx.path("e.mr"), "old remark");
        fx.saveFile(form, fx.path("e.sql"));
        QVERIFY(QFileInfo::exists(fx.path("e.mr")));
        QCOMPARE(QFileInfo(fx.path("e.mr")).size(), 0);
        QCOMPARE(fx.files(), (QStringList{"e.csv", "e.mr", "e.sql"}));
    }

    void cancellingChangesNothing()
    {
        Fixture fx;
        TForm1 &form = fx.create();
        // A complete save first, so that there are files and settings which a cancelled dialog
        // could wrongly change.
        fx.saveFile(form, fx.path("before"));
        const QByteArray settings = fx.settingsBytes();
        const QStringList files = fx.files();
        form.ui.Memo1->setPlainText("abc");
        form.ui.MemoRemark->setPlainText("remark");
        fillGrid(form.paramGrid(), WorkedCells);
        form.setModified(true);
        // Open drops this name before it shows the dialog: the proposal recorded below is empty,
        // and the name stays empty after the cancel.
        form.ui.OpenDialog1->fileName = fx.path("before.sql");

        form.ui.Open1->trigger(); // no answer: cancelled
        QCOMPARE(fx.script.openProposed, QStringList{QString()});
        QCOMPARE(form.ui.OpenDialog1->fileName, QString());
        QCOMPARE(form.ui.Memo1->toPlainText(), "abc");
        QCOMPARE(form.ui.MemoRemark->toPlainText(), "remark");
        QCOMPARE(form.paramGrid().allCells(), WorkedCells);
        QCOMPARE(form.isModified(), true);
        QCOMPARE(fx.settingsBytes(), settings);

        // Save, unlike Open, proposes the name it holds and still has it after a cancel.
        form.ui.SaveDialog1->fileName = fx.path("other");
        form.ui.Save1->trigger(); // cancelled
        QCOMPARE(fx.script.saveProposed.last(), fx.path("other"));
        QCOMPARE(fx.files(), files);
        QCOMPARE(fx.settingsBytes(), settings);
        QCOMPARE(form.ui.SaveDialog1->fileName, fx.path("other"));
        QVERIFY(fx.script.boxes.isEmpty());
    }

    void openTakesTheCompanionsThatExist_data()
    {
        QTest::addColumn<bool>("withCsv");
        QTest::addColumn<bool>("withRemark");
        QTest::newRow("remark, no parameter file") << false << true;
        QTest::newRow("parameter file, no remark") << true << false;
        QTest::newRow("both") << true << true;
        QTest::newRow("neither") << false << false;
    }
    void openTakesTheCompanionsThatExist()
    {
        QFETCH(bool, withCsv);
        QFETCH(bool, withRemark);
        Fixture fx;
        TForm1 &form = fx.create();
        fx.put(fx.path("d.sql"), "Select *\r\nFrom t");
        if (withCsv)
            fx.put(fx.path("d.csv"), WorkedCsv);
        if (withRemark)
            fx.put(fx.path("d.mr"), "line 1\r\nline 2\r\n");
        // The form starts with a remark, a table, a set flag and a title of its own, so that what
        // is reset can be told from what is left untouched.
        form.ui.MemoRemark->setPlainText("previous remark");
        fillGrid(form.paramGrid(), {{"Name", "Type", "Value"}, {"A", "String", "x"}, {"B", "Double", "1.5"}});
        form.setModified(true);
        form.setWindowTitle("kept");

        fx.openFile(form, fx.path("d.sql"));
        QVERIFY2(fx.script.boxes.isEmpty(), qPrintable(fx.lastBox()));
        QCOMPARE(form.ui.Memo1->toPlainText(), "Select *\nFrom t");
        // Without a parameter file the old table is cleared, not kept: of the rows A and B only
        // B's Double and 1.5 remain, under an empty name. A remark without a file becomes empty.
        QCOMPARE(form.paramGrid().allCells(), withCsv ? WorkedCells : cleared("Double", "1.5"));
        QCOMPARE(form.ui.MemoRemark->toPlainText(), withRemark ? "line 1\nline 2\n" : "");
        QCOMPARE(form.isModified(), false);
        QCOMPARE(form.windowTitle(), "kept");
        QCOMPARE(form.ui.OpenDialog1->fileName, fx.path("d.sql"));
        QCOMPARE(readSetting("LastFile", ""), fx.path("d.sql"));
        QCOMPARE(readSetting("InitialDir", ""), fx.path("d.sql"));
    }

    // The load is a step of the editor's own undo history.
    void openIsOneUndoStep()
    {
        Fixture fx;
        TForm1 &form = fx.create();
        fx.put(fx.path("u.sql"), "Select 1");
        // setPlainText empties the undo history, so the load that follows is the only step in it.
        // Loading by setPlainText would leave undo nothing to return to.
        form.ui.Memo1->setPlainText("mine");
        fx.openFile(form, fx.path("u.sql"));
        QCOMPARE(form.ui.Memo1->toPlainText(), "Select 1");
        form.ui.Memo1->undo();
        QCOMPARE(form.ui.Memo1->toPlainText(), "mine");
    }

    void sqlLineEnds_data()
    {
        // bytes is the file as found, lines the editor's blocks after opening, saved the file
        // after an unchanged save. Any kind of line break becomes CRLF, and a break at the end
        // shows as an empty last block.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("saved");
        // clang-format off
        QTest::newRow("LF only") << QByteArray("Select *\nFrom t\nWhere a=1\n") << QStringList{"Select *", "From t", "Where a=1", ""}
                                 << QByteArray("Select *\r\nFrom t\r\nWhere a=1\r\n");
        QTest::newRow("CR only") << QByteArray("Select *\rFrom t\rWhere a=1") << QStringList{"Select *", "From t", "Where a=1"}
                                 << QByteArray("Select *\r\nFrom t\r\nWhere a=1");
        QTest::newRow("last line without a break") << QByteArray("Select *\r\nFrom t") << QStringList{"Select *", "From t"}
                                                   << QByteArray("Select *\r\nFrom t");
        // A lone 0xE9 before a quote is not valid UTF-8, so the text is read as é from the code
        // page and has to go back as that single byte.
        QTest::newRow("not UTF-8: saved back in its code page") << QByteArray("Select 'caf\xe9'") << QStringList{"Select 'café'"}
                                                              << QByteArray("Select 'caf\xe9'");
        // The literal is split because a hex escape takes in the hex digits that follow, and the
        // "b" would become part of it. toPlainText turns a no-break space into a plain one, so a
        // save built on it would change these bytes.
        QTest::newRow("no-break space kept") << QByteArray("a\xc2\xa0" "b") << QStringList{QString("a\u00a0b")}
                                             << QByteArray("a\xc2\xa0" "b");
        QTest::newRow("U+2028 kept inside its line") << QByteArray("a\xe2\x80\xa8" "b\r\nc")
                                                     << QStringList{QString("a\u2028b"), "c"}
                                                     << QByteArray("a\xe2\x80\xa8" "b\r\nc");
        // clang-format on
    }
    void sqlLineEnds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, saved);
        Fixture fx;
        TForm1 &form = fx.create();
        fx.put(fx.path("l.sql"), bytes);
        fx.openFile(form, fx.path("l.sql"));
        QStringList blocks;
        // Reads the blocks one by one, since toPlainText would show U+2028 as a line break and
        // hide the difference between the two.
        for (QTextBlock b = form.ui.Memo1->document()->begin(); b.isValid(); b = b.next())
            blocks << b.text();
        QCOMPARE(blocks, lines);
        fx.saveFile(form, fx.path("l.sql"));
        QCOMPARE(fx.script.saveProposed.last(), fx.path("l.sql"));
        QCOMPARE(fx.bytesOf(fx.path("l.sql")), saved);
    }

    // Shift+Return breaks the line in both memos, as Return does: the files hold a line break.
    void shiftReturnBreaksTheLine()
    {
        Fixture fx;
        TForm1 &form = fx.create();
        form.show();
        // The cast gives both list entries the same pointer type, which the braced list needs.
        for (QPlainTextEdit *memo : {static_cast<QPlainTextEdit *>(form.ui.Memo1), form.ui.MemoRemark}) {
            memo->clear();
            QTest::keyClicks(memo, "a");
            QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(memo, "b");
            // Enter on the keypad is a key code of its own, apart from Return.
            QTest::keyClick(memo, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
            QTest::keyClicks(memo, "c");
            QCOMPARE(memoText(memo), QString("a\nb\nc"));
            // Qt's editor by default answers Shift+Return with a line separator inside the same
            // block; three blocks show that real breaks were made.
            QCOMPARE(memo->document()->blockCount(), 3);
        }
        fx.saveFile(form, fx.path("k"));
        QCOMPARE(fx.bytesOf(fx.path("k.sql")), QByteArray("a\r\nb\r\nc"));
        QCOMPARE(fx.bytesOf(fx.path("k.mr")), QByteArray("a\r\nb\r\nc"));
    }

    // An old document shows its Windows-1252 punctuation and is saved back in its own code page;
    // a UTF-8 one stays UTF-8. Either way opening and saving leaves the bytes as they were.
    void documentKeepsItsEncoding_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("remark");
        // clang-format off
        QTest::newRow("Windows-1252") << QByteArray("Select '\x80 \x93x\x94 \x96 y'\r\nFrom t\r\n")
                                      << QByteArray("\x80 \x93x\x94 \x96 y\r\nsecond line");
        QTest::newRow("UTF-8") << QByteArray("Select '\xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d \xe2\x80\x93 y'\r\nFrom t\r\n")
                               << QByteArray("\xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d \xe2\x80\x93 y\r\nsecond line");
        // clang-format on
    }
    void documentKeepsItsEncoding()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, remark);
        // Both rows must show this same text: the single bytes 0x80, 0x93, 0x94 and 0x96 of the
        // first stand for the characters that take three bytes each in the second.
        const QString shown = QStringLiteral("€ “x” – y");
        Fixture fx;
        TForm1 &form = fx.create();
        fx.put(fx.path("old.sql"), sql);
        fx.put(fx.path("old.mr"), remark);
        fx.put(fx.path("old.csv"), WorkedCsv);
        fx.openFile(form, fx.path("old.sql"));
        QCOMPARE(form.ui.Memo1->toPlainText(), "Select '" + shown + "'\nFrom t\n");
        QCOMPARE(form.ui.MemoRemark->toPlainText(), shown + "\nsecond line");

        fx.saveFile(form, fx.path("old.sql"));
        QVERIFY(fx.script.boxes.isEmpty());
        // Compared as bytes, because a save that converted the old document to UTF-8 would look
        // the same in the editor.
        QCOMPARE(fx.bytesOf(fx.path("old.sql")), sql);
        QCOMPARE(fx.bytesOf(fx.path("old.mr")), remark);
        QCOMPARE(fx.bytesOf(fx.path("old.csv")), WorkedCsv);
    }

    // Saved as typed q1, opened as q1.sql, saved again: the same three files.
    void namesMeetAcrossSaveOpenSave()
    {
        Fixture fx;
        TForm1 &form = fx.create();
        form.ui.Memo1->setPlainText("Select :Id\nFrom t\n");
        form.ui.MemoRemark->setPlainText("note");
        fillGrid(form.paramGrid(), {{"Name", "Type", "Value"}, {"Id", "Integer", "7"}});
        fx.saveFile(form, fx.path("q1"));
        QCOMPARE(fx.files(), (QStringList{"q1.csv", "q1.mr", "q1.sql"}));
        QMap<QString, QByteArray> first;
        for (const QString &f : fx.files())
            first[f] = fx.bytesOf(fx.path(f));

        TForm1 other;
        // Open waits with the editor while the start-up sequence runs.
        QVERIFY(testenv::ScriptedWindow::waitIdle(other));
        QVERIFY(!other.isStarting());
        fx.openFile(other, fx.path("q1.sql"));
        QCOMPARE(other.ui.Memo1->toPlainText(), "Select :Id\nFrom t\n");
        QCOMPARE(other.ui.MemoRemark->toPlainText(), "note");
        QCOMPARE(other.paramGrid().allCells(), (Cells{{"Name", "Type", "Value"}, {"Id", "Integer", "7"}}));
        // No answer is queued, so this Save is cancelled; it only gets the proposal recorded,
        // which saveFile then hands back as the answer.
        other.ui.Save1->trigger(); // the proposal is taken as it stands
        QCOMPARE(fx.script.saveProposed.last(), fx.path("q1.sql"));
        fx.saveFile(other, fx.script.saveProposed.last());
        QCOMPARE(fx.files(), (QStringList{"q1.csv", "q1.mr", "q1.sql"}));
        for (const QString &f : fx.files())
            QCOMPARE(fx.bytesOf(fx.path(f)), first[f]);
        QCOMPARE(readSetting("InitialDir", ""), fx.path("q1.sql"));
        QVERIFY(fx.script.boxes.isEmpty());
    }

    void startUpRestoresTheLastDocument_data()
    {
        QTest::addColumn<QString>("stored"); // relative to the document folder; "" stores nothing
        QTest::addColumn<bool>("restored");
        QTest::newRow("saved document") << "s.sql" << true;
        QTest::newRow("folder") << "sub" << false;
        // The name exists and has the right ending, so a check for existence alone would take it
        // for a document.
        QTest::newRow("folder named like a document") << "dir.sql" << false;
        QTest::newRow("missing file") << "gone.sql" << false;
        QTest::newRow("nothing") << "" << false;
    }
    void startUpRestoresTheLastDocument()
    {
        QFETCH(QString, stored);
        QFETCH(bool, restored);
        Fixture fx;
        QDir(fx.docs.path()).mkdir("sub");
        QDir(fx.docs.path()).mkdir("dir.sql");
        // The companions are there even where the .sql file is not, or is a folder, which shows
        // that they are not loaded on their own.
        for (const QString &base : {fx.path("s"), fx.path("dir"), fx.path("gone")}) {
            if (base != fx.path("gone"))
                fx.put(base + ".csv", WorkedCsv);
            fx.put(base + ".mr", "remark");
        }
        fx.put(fx.path("s.sql"), "Select 2\r\n");
        const QString value = stored.isEmpty() ? QString() : fx.path(stored);
        if (!stored.isEmpty())
            writeSetting("InitialDir", value);

        TForm1 &form = fx.create();
        QVERIFY2(fx.script.boxes.isEmpty(), qPrintable(fx.lastBox()));
        QCOMPARE(form.ui.Memo1->toPlainText(), restored ? "Select 2\n" : DesignText);
        const Cells initial{{"Name", "Type", "Value"}, {"", "", ""}};
        QCOMPARE(form.paramGrid().allCells(), restored ? WorkedCells : initial);
        QCOMPARE(form.ui.MemoRemark->toPlainText(), restored ? "remark" : "");
        // The stored name goes into the title and the open dialog even when nothing could be
        // restored from it; only an unset value leaves the plain title.
        QCOMPARE(form.windowTitle(), value.isEmpty() ? TForm1::Title : TForm1::Title + " - " + value);
        QCOMPARE(form.ui.OpenDialog1->fileName, value);
        QCOMPARE(form.isModified(), false);
    }

    void startUpWithoutCompanions()
    {
        Fixture fx;
        fx.put(fx.path("bare.sql"), "Select 3");
        writeSetting("InitialDir", fx.path("bare.sql"));
        TForm1 &form = fx.create();
        QCOMPARE(form.ui.Memo1->toPlainText(), "Select 3");
        // With no parameter file the grid stays as it was at start: the header and one blank row.
        QCOMPARE(form.paramGrid().allCells(), (Cells{{"Name", "Type", "Value"}, {"", "", ""}}));
        QCOMPARE(form.ui.MemoRemark->toPlainText(), "");
    }

    // Only a key press in the editor makes closing ask where to save.
    void closingSavesAfterAKeyPress_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("asks");
        QTest::newRow("key press") << "key" << true;
        // The key press counts, not a change of text: an arrow key changes nothing and still makes
        // closing ask.
        QTest::newRow("arrow key") << "arrow" << true;
        QTest::newRow("mouse insertion only") << "mouse" << false;
        QTest::newRow("remark typed") << "remark" << false;
        QTest::newRow("nothing") << "" << false;
    }
    void closingSavesAfterAKeyPress()
    {
        QFETCH(QString, action);
        QFETCH(bool, asks);
        Fixture fx;
        TForm1 &form = fx.create();
        form.show();
        if (action == "key") {
            QTest::keyClick(form.ui.Memo1, Qt::Key_A);
        } else if (action == "arrow") {
            QTest::keyClick(form.ui.Memo1, Qt::Key_Down);
        } else if (action == "mouse") {
            QTest::mouseClick(form.ui.Memo1->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            // Changes the text without a key event. textCursor() returns a copy, but edits made
            // through it act on the document.
            form.ui.Memo1->textCursor().insertText("Customers.Name");
        } else if (action == "remark") {
            QTest::keyClicks(form.ui.MemoRemark, "hello");
        }
        // The save dialog has no answer and is cancelled; the window closes all the same, and no
        // file is written.
        QVERIFY(form.close());
        QCOMPARE(fx.script.saveProposed.size(), asks ? 1 : 0);
        QVERIFY(fx.files().isEmpty());
    }

    // A SQL text file that cannot be read: the table is already emptied and the document
    // recorded; the editor, the remark and the flag stay.
    void openFailuresStopAtTheirStep()
    {
        Fixture fx;
        TForm1 &form = fx.create();
        form.ui.Memo1->setPlainText("abc");
        form.ui.MemoRemark->setPlainText("r");
        fillGrid(form.paramGrid(), WorkedCells);
        form.setModified(true);
        const QString missing = fx.path("none.sql");
        fx.openFile(form, missing);
        QCOMPARE(fx.lastBox(), "Cannot open file " + missing + ".");
        // The same rule as for New: the last data row stays, with its name blanked.
        QCOMPARE(form.paramGrid().allCells(), cleared("Integer", "7"));
        QCOMPARE(readSetting("LastFile", ""), missing);
        QCOMPARE(form.ui.Memo1->toPlainText(), "abc");
        QCOMPARE(form.ui.MemoRemark->toPlainText(), "r");
        QCOMPARE(form.isModified(), true);

        const QString big = fx.path("big.sql");
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One byte above the limit, set by resizing so that no data has to be written. The
            // block closes the file before it is opened as a document.
            QVERIFY(f.resize(MemoCapacityBytes + 1));
        }
        fx.openFile(form, big);
        QCOMPARE(fx.lastBox(), "Text exceeds memo capacity.");
        QCOMPARE(form.ui.Memo1->toPlainText(), "abc");
    }

    // Run unprivileged: root writes anywhere.
    void saveIntoAReadOnlyPlace_data()
    {
        QTest::addColumn<bool>("lockFolder");
        QTest::newRow("read-only folder") << true;
        QTest::newRow("read-only parameter file") << false;
    }
    void saveIntoAReadOnlyPlace()
    {
        QFETCH(bool, lockFolder);
        if (geteuid() == 0)
            QSKIP("permissions do not bind root");
        Fixture fx;
        TForm1 &form = fx.create();
        form.ui.Memo1->setPlainText("Select 1");
        form.ui.MemoRemark->setPlainText("old remark");
        // The first save creates the three files; the second one, after locking, has to replace
        // them.
        fx.saveFile(form, fx.path("ro"));
        QMap<QString, QByteArray> old;
        for (const QString &f : fx.files())
            old[f] = fx.bytesOf(fx.path(f));

        const QString locked = lockFolder ? fx.docs.path() : fx.path("ro.csv");
        // The owner keeps the execute right because a folder without it cannot be entered. The
        // write right is what is taken away.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        form.ui.Memo1->setPlainText("Select 2");
        fillGrid(form.paramGrid(), WorkedCells);
        form.ui.MemoRemark->setPlainText("new remark");
        fx.saveFile(form, fx.path("ro.sql"));
        // Unlocked before any check: a failing QCOMPARE leaves the test at once, and the temporary
        // folder could then not be deleted.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Files are written in the order .sql, .csv, .mr. In a locked folder the first one fails
        // although ro.sql itself is still writable; with only ro.csv locked, the .sql file is
        // already new when the save stops.
        const QString failed = fx.path(lockFolder ? "ro.sql" : "ro.csv");
        QCOMPARE(fx.lastBox(), "Cannot create file " + failed + ".");
        QCOMPARE(fx.files(), (QStringList{"ro.csv", "ro.mr", "ro.sql"}));
        // Files before the failing one are written; it and those after keep their old bytes.
        QCOMPARE(fx.bytesOf(fx.path("ro.sql")), lockFolder ? old["ro.sql"] : QByteArray("Select 2"));
        QCOMPARE(fx.bytesOf(fx.path("ro.csv")), old["ro.csv"]);
        QCOMPARE(fx.bytesOf(fx.path("ro.mr")), old["ro.mr"]);
        // The first save stored the name without its ending, so this value shows that the second
        // name was recorded although its save failed.
        QCOMPARE(readSetting("LastFile", ""), fx.path("ro.sql"));
    }

    // A name the settings store cannot hold is refused as a file that cannot be created, before
    // anything is written.
    void saveUnderANameWithALineBreak_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("LF") << "two\nlines";
        QTest::newRow("CR") << "two\rlines.sql";
    }
    void saveUnderANameWithALineBreak()
    {
        QFETCH(QString, name);
        Fixture fx;
        TForm1 &form = fx.create();
        form.ui.Memo1->setPlainText("Select 1");
        const QByteArray settings = fx.settingsBytes();
        fx.saveFile(form, fx.path(name));

        QCOMPARE(fx.script.boxes.size(), 1);
        // The message names the file with .sql put after the base name, so the row that already
        // has the ending shows it once.
        QCOMPARE(fx.lastBox(), "Cannot create file " + fx.path(documentBaseName(name)) + ".sql.");
        QCOMPARE(fx.files(), QStringList());
        QCOMPARE(fx.settingsBytes(), settings);
    }

    // TALVANE_TEST_SMALLFS names a tiny tmpfs that the test command mounts.
    void saveOntoAFullFilesystem()
    {
        const QString fs = qEnvironmentVariable("TALVANE_TEST_SMALLFS");
        if (fs.isEmpty())
            QSKIP("TALVANE_TEST_SMALLFS not set");
        Fixture fx;
        QTemporaryDir dir(fs + "/docs-XXXXXX");
        QVERIFY(dir.isValid());
        TForm1 &form = fx.create();
        form.ui.Memo1->setPlainText("Select 1");
        form.ui.MemoRemark->setPlainText("remark");
        const QString doc = dir.filePath("full");
        fx.saveFile(form, doc);
        QVERIFY(fx.script.boxes.isEmpty());
        const QByteArray oldSql = fx.bytesOf(doc + ".sql");
        const QByteArray oldCsv = fx.bytesOf(doc + ".csv");
        const QByteArray oldMr = fx.bytesOf(doc + ".mr");
        {
            // Fills the filesystem until a write fails. The flush matters: QFile buffers, so write
            // alone can report success for data that no longer fits.
            QFile filler(dir.filePath("filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {}
        }
        // Far longer than the eight bytes saved before, so the save needs space that is no longer
        // there.
        form.ui.Memo1->setPlainText(QString(20000, 'S'));
        fx.saveFile(form, doc + ".sql");
        // Removed before the checks, so that the listing at the end holds just the document's
        // files. An unfinished temporary file would show there as a fourth entry.
        QFile::remove(dir.filePath("filler"));
        QCOMPARE(fx.lastBox(), "Cannot create file " + doc + ".sql.");
        QCOMPARE(fx.bytesOf(doc + ".sql"), oldSql);
        QCOMPARE(fx.bytesOf(doc + ".csv"), oldCsv);
        QCOMPARE(fx.bytesOf(doc + ".mr"), oldMr);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"full.csv", "full.mr", "full.sql"}));
    }
};

// The tests create widgets, which need the QApplication that QTEST_MAIN sets up before running
// them.
QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
