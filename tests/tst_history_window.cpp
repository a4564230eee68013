#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>
#include "client/Server.h"
#include "common/DocumentState.h"
#include "common/Settings.h"
#include "common/ui/MemoEdit.h"
#include "common/ui/SqlEditor.h"
#include "execution/ParamGrid.h"
#include "execution/ui/StatementLog.h"
#include "history/HistoryService.h"
#include "history/HistoryStore.h"
#include "history/Journal.h"
#include "history/ui/HistoryWindow.h"
#include "history/ui/JournalController.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"

using namespace talvane;
using DbEngine = testenv::Engine;
using testenv::ScriptedWindow;

namespace {

const QStringList itemsTable{"create table items (id integer, name text)", "insert into items values (1, 'one')",
                             "insert into items values (2, 'two')", "insert into items values (3, 'three')"};

// What the crash test's child leaves in its window: text with a no-break space, a parameter row
// with a non-ASCII name and a CR LF in its value, a remark.
const QString ChildText = QStringLiteral("select name\u00a0from items\nwhere id = :n\u00e4me -- \u00e9t\u00e9");
const QList<HistoryParam> ChildParams{
    {QStringLiteral("n\u00e4me"), QStringLiteral("String"), QStringLiteral("a\r\nb\u00a0c")}};
const QString ChildRemark = QStringLiteral("r\u00e9mark\nsecond line");

QList<HistoryEntry> entriesIn(const QString &folder)
{
    HistoryStore store(folder + "history.db");
    QList<HistoryEntry> all;
    for (const HistorySummary &s : store.search(QString(), 100000))
        all.append(*store.entry(s.id));
    return all;
}

QList<HistoryParam> paramRows(const TForm1 &form)
{
    QList<HistoryParam> rows;
    for (int r = 1; r < form.paramGrid().rows(); ++r)
        rows.append({form.paramGrid().cell(0, r), form.paramGrid().cell(1, r), form.paramGrid().cell(2, r)});
    return rows;
}

void fillDocument(TForm1 &form)
{
    form.ui.Memo1->setPlainText(ChildText);
    QTest::keyClick(form.ui.Memo1, Qt::Key_End); // a key press: the document is modified
    ParamGrid &grid = form.paramGrid();
    grid.setRows(2);
    grid.setCell(0, 1, ChildParams[0].name);
    grid.setCell(1, 1, ChildParams[0].type);
    grid.setCell(2, 1, ChildParams[0].value);
    form.ui.MemoRemark->setPlainText(ChildRemark);
}

// The real window in a process of its own over the given settings folder: "kill" fills the
// document and waits, its journal written, to be killed; "save" fills it, saves and closes.
int journalChild(const QString &folder, const QString &mode)
{
    setAppFolderForTesting(folder);
    Server::instance().reloadConfig();
    DialogScript script;
    ScopedDialogScript installed(&script);
    TForm1 form;
    if (!ScriptedWindow::waitIdle(form))
        return 2;
    fillDocument(form);
    if (mode == "save") {
        script.saveAnswers = {folder + "q1", folder + "q1"}; // Save, and the close's Save
        form.ui.Save1->trigger();
        return form.close() ? 0 : 3;
    }
    const JournalSnapshot expected{{}, ChildText, ChildParams, ChildRemark};
    const bool written = QTest::qWaitFor(
        [&] {
            const QString mine = QStringLiteral("journal-%1-").arg(QCoreApplication::applicationPid());
            const QStringList paths = journalFiles(folder).filter(mine);
            QFile f(paths.value(0));
            return !paths.isEmpty() && f.open(QIODevice::ReadOnly) && decodeJournal(f.readAll()) == expected;
        },
        20000);
    if (!written)
        return 4;
    fprintf(stdout, "READY\n");
    fflush(stdout);
    QTest::qWait(600000);
    return 5;
}

// A real window in a child process over folder, its journal written: it prints READY then.
void startEditingChild(QProcess &child, const QString &folder)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--journal-child", folder, "kill"});
    QVERIFY(QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 120000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("READY"));
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private slots:
    void runsAreRecordedWithTheirOutcome()
    {
        ScriptedWindow w(DbEngine::Sqlite);
        const QString alias = w.server.createAlias("hist", itemsTable);
        TForm1 &form = w.create();
        form.ui.CBAlias->setEditText(alias);
        form.paramGrid().setCell(0, 1, "n");
        form.paramGrid().setCell(1, 1, "Integer");
        form.paramGrid().setCell(2, 1, "2");
        w.run("select * from items where id >= :n");
        w.run("select * from missing");
        form.paramGrid().setCell(0, 1, QString());
        form.ui.Memo1->setPlainText("update items set name = 'x';\nselect id from items;");
        form.ui.ActRunScript->trigger();
        QVERIFY(w.waitIdle());

        QTRY_COMPARE(entriesIn(w.server.appFolder()).size(), 4);
        const QList<HistoryEntry> all = entriesIn(w.server.appFolder()); // newest first
        QCOMPARE(all[3].text, "select * from items where id >= :n");
        QCOMPARE(all[3].outcome, "2 rows fetched");
        QCOMPARE(all[3].alias, alias);
        QCOMPARE(all[3].server, w.server.aliasFolder());
        QCOMPARE(all[3].params, (QList<HistoryParam>{{"n", "Integer", "2"}}));
        QVERIFY2(all[2].outcome.contains("no such table"), qPrintable(all[2].outcome));
        QCOMPARE(all[1].text, "update items set name = 'x'");
        QCOMPARE(all[1].outcome, "3 rows affected");
        QCOMPARE(all[0].text.trimmed(), "select id from items");
        QCOMPARE(all[0].outcome, "3 rows fetched");
        for (const HistoryEntry &e : all)
            QVERIFY(!e.draft);
    }

    // Text that was never saved goes into the history before New, Open or a close replaces it;
    // what was saved, or never touched, does not.
    void replacedUnsavedTextBecomesADraft()
    {
        ScriptedWindow w(DbEngine::Sqlite);
        const QString folder = w.server.appFolder();
        TForm1 &form = w.create();
        form.ui.MiNew->trigger(); // nothing typed: nothing kept
        form.ui.Memo1->setPlainText("select 'typed before New'");
        QTest::keyClick(form.ui.Memo1, Qt::Key_End);
        form.ui.MiNew->trigger();
        QTRY_COMPARE(entriesIn(folder).size(), 1);
        HistoryEntry draft = entriesIn(folder).first();
        QCOMPARE(draft.text, "select 'typed before New'");
        QCOMPARE(draft.outcome, "unsaved text replaced by New");
        QVERIFY(draft.draft);

        // Saved, then a close: nothing more.
        form.ui.Memo1->setPlainText("select 'saved'");
        w.saveFile(form, folder + "q1");
        QVERIFY(form.close());
        w.create();
        QCOMPARE(w.script.journalQuestions, QStringList());

        // Typed, the close's save dialog cancelled: the text is kept as a draft.
        TForm1 &again = *w.form;
        again.ui.Memo1->setPlainText("select 'typed, then closed'");
        QTest::keyClick(again.ui.Memo1, Qt::Key_End);
        QVERIFY(again.close());
        w.form.reset();
        QCOMPARE(entriesIn(folder).size(), 2);
        draft = entriesIn(folder).first();
        QCOMPARE(draft.text, "select 'typed, then closed'");
        QCOMPARE(draft.outcome, "unsaved text replaced by close");
        QCOMPARE(journalFiles(folder), QStringList());
    }

    void ctrlRFindsOneEntryAmongManyAndPutsItBack()
    {
        ScriptedWindow w(DbEngine::Sqlite);
        const QString folder = w.server.appFolder();
        {
            QList<HistoryEntry> many;
            for (int i = 0; i < 100000; ++i) {
                HistoryEntry e;
                e.alias = "demo";
                e.text = QStringLiteral("select * from orders where id = %1").arg(i);
                e.outcome = "1 row fetched";
                e.params = {{"p", "Integer", QString::number(i)}};
                many.append(e);
            }
            many[31337].text = "select *\nfrom Zanzibar_Trade where n = :n";
            many[31337].params = {{"n", "Integer", "7"}, {"other", "String", "x\r\ny"}};
            HistoryStore store(folder + "history.db", 200000);
            QCOMPARE(store.recordAll(many), std::nullopt);
        }
        w.open();
        TForm1 &form = *w.form;
        form.ui.Memo1->setFocus();
        QTest::keyClick(form.ui.Memo1, Qt::Key_R, Qt::ControlModifier);
        auto *history = form.findChild<HistoryWindow *>("HistoryWindow");
        QVERIFY(history);
        QVERIFY(history->isVisible());
        QVERIFY(!history->isModal());
        QTRY_COMPARE(history->model()->rowCount(), HistoryStore::SearchLimit);
        QCOMPARE(history->model()->data(history->model()->index(0, 3)).toString(),
                 "select * from orders where id = 99999");
        QTRY_VERIFY(history->searchField()->hasFocus());

        QTest::keyClicks(history->searchField(), "zANZIBAR");
        QTRY_COMPARE(history->model()->rowCount(), 1);
        QCOMPARE(history->model()->data(history->model()->index(0, 3)).toString(), "select *");
        QVERIFY(history->selectedId() != 0);
        QTest::keyClick(history->searchField(), Qt::Key_Return);
        QTRY_COMPARE(memoText(form.ui.Memo1), "select *\nfrom Zanzibar_Trade where n = :n");
        QCOMPARE(paramRows(form), (QList<HistoryParam>{{"n", "Integer", "7"}, {"other", "String", "x\r\ny"}}));

        // Ctrl+C copies the entry's text; Esc closes; the next Ctrl+R finds it where it was.
        QApplication::clipboard()->clear();
        QTest::keyClick(history->list(), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::clipboard()->text(), "select *\nfrom Zanzibar_Trade where n = :n");
        history->move(40, 50);
        history->resize(500, 300);
        const QRect geometry = history->geometry();
        history->activateWindow();
        QTest::keyClick(history->searchField(), Qt::Key_Escape);
        QVERIFY(!history->isVisible());
        form.ui.MiHistory->trigger();
        QVERIFY(history->isVisible());
        QCOMPARE(history->geometry(), geometry);
    }

    void aBrokenHistoryNeverStopsARun_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("line");
        QTest::newRow("corrupt") << false << "History file was damaged: moved aside as history.db.broken-";
        QTest::newRow("unopenable") << true << "History not recorded: ";
    }
    void aBrokenHistoryNeverStopsARun()
    {
        QFETCH(bool, folder);
        QFETCH(QString, line);
        ScriptedWindow w(DbEngine::Sqlite);
        const QString app = w.server.appFolder();
        const QString alias = w.server.createAlias("hist", itemsTable);
        if (folder) {
            QVERIFY(QDir(app).mkdir("history.db"));
        } else {
            QFile f(app + "history.db");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'g'));
        }
        TForm1 &form = w.create();
        form.ui.CBAlias->setEditText(alias);
        w.run("select * from items");
        QTRY_COMPARE(form.ui.LogStatements->lines().filter(line).size(), 1);
        QCOMPARE(form.ui.LogStatements->lines().size(), 1);
        // Said once: the next run's log, which starts afresh, does not say it again.
        w.run("select * from items where id = 1");
        QCOMPARE(form.ui.ffQuery1->model()->rowCount(), 1);
        QCOMPARE(w.script.boxes.size(), 0);
        QTest::qWait(100);
        QCOMPARE(form.ui.LogStatements->lines().filter(line).size(), 0);
        if (!folder) {
            QCOMPARE(QDir(app).entryList({"history.db.broken-*"}).size(), 1);
            QTRY_COMPARE(entriesIn(app).size(), 2);
        }
    }

    // The child is the real window, killed with SIGKILL two seconds after its last edit.
    void aKilledInstanceIsOfferedBackByteForByte()
    {
        ScriptedWindow w(DbEngine::Sqlite);
        const QString folder = w.server.appFolder();
        QProcess child;
        startEditingChild(child, folder);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(2100);
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        const QStringList left = journalFiles(folder);
        QCOMPARE(left.size(), 1);

        w.script.journalAnswers = {JournalChoice::Restore};
        TForm1 &form = w.create();
        QCOMPARE(w.script.journalQuestions.size(), 1);
        const QString question = w.script.journalQuestions.first();
        QVERIFY2(question.startsWith("Unsaved changes from ") && question.endsWith(" were found. Restore them?"),
                 qPrintable(question));
        QCOMPARE(memoText(form.ui.Memo1), ChildText);
        QCOMPARE(paramRows(form), ChildParams);
        QCOMPARE(memoText(form.ui.MemoRemark), ChildRemark);
        QVERIFY(form.isModified());
        QVERIFY(!QFile::exists(left.first()));
    }

    // Its lock is taken off the window's thread, yet before its journal is first written.
    void aRunningInstancesJournalIsNotOffered()
    {
        ScriptedWindow w(DbEngine::Sqlite);
        const QString folder = w.server.appFolder();
        QProcess child;
        startEditingChild(child, folder);
        if (QTest::currentTestFailed())
            return;
        const QStringList running = journalFiles(folder);
        QCOMPARE(running.size(), 1);

        w.create();
        QCOMPARE(w.script.journalQuestions, QStringList());
        QVERIFY(QFile::exists(running.first()));
        child.kill();
        QVERIFY(child.waitForFinished(30000));
    }

    void aSavedAndClosedInstanceLeavesNothingToOffer()
    {
        ScriptedWindow w(DbEngine::Sqlite);
        const QString folder = w.server.appFolder();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--journal-child", folder, "save"});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(journalFiles(folder), QStringList());
        w.create();
        QCOMPARE(w.script.journalQuestions, QStringList());
    }

    // A long text is copied for the journal a slice at a time; edits made meanwhile, before and
    // after the part already copied, joining and splitting lines, are all in what is written.
    void editsWhileTheJournalIsCopiedAreInIt()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        QWidget window;
        auto *editor = new QPlainTextEdit(&window);
        auto *remark = new QPlainTextEdit(&window);
        ParamGrid params;
        DocumentState document;
        HistoryService history(folder, 100, true);
        JournalController journal({editor, remark, &window}, params, document, history, folder);
        QStringList lines;
        for (int i = 0; i < 200000; ++i)
            lines << QStringLiteral("select %1 from t;").arg(i);
        editor->setPlainText(lines.join(u'\n'));
        remark->setPlainText(QStringLiteral("remark"));
        auto *collector = journal.findChild<QTimer *>(QStringLiteral("JournalCollector"));
        QVERIFY(collector);
        QVERIFY(QTest::qWaitFor([&] { return collector->isActive(); }, 10000));

        QTextCursor c(editor->document());
        const auto at = [&](int position) -> QTextCursor & {
            c.setPosition(position);
            return c;
        };
        const int length = editor->document()->characterCount() - 1;
        at(0).insertText(QStringLiteral("-- first\n"));
        at(length / 4).insertText(QStringLiteral("x"));
        at(length / 2).deleteChar();
        at(int(editor->document()->findBlockByNumber(3).position()) - 1).deleteChar(); // joins lines 3 and 4
        at(int(editor->document()->findBlockByNumber(150000).position())).deletePreviousChar();
        at(editor->document()->characterCount() - 1).insertText(QStringLiteral("\nlast"));
        const QString expected = memoText(editor);

        QVERIFY(QTest::qWaitFor([&] { return !collector->isActive(); }, 20000));
        history.flush();
        QFile file(journal.journalPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<JournalSnapshot> written = decodeJournal(file.readAll());
        QVERIFY(written);
        QVERIFY(written->text == expected);
        QCOMPARE(written->remark, QStringLiteral("remark"));
    }

    void aLeftOverJournalIsDiscardedIntoTheHistoryOrSetAside()
    {
        ScriptedWindow w(DbEngine::Sqlite);
        const QString folder = w.server.appFolder();
        const JournalSnapshot left{QDateTime::currentDateTime(), "select 'left over'", {{"a", "String", "b"}}, "r"};
        const QString dead = journalPathFor(folder, 999999, 1);
        const QString owned = journalPathFor(folder, 999998, 2);
        const QString garbage = journalPathFor(folder, 999997, 3);
        for (const QString &path : {dead, owned}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(encodeJournal(left));
        }
        {
            QFile f(garbage);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(encodeJournal(left).left(30));
        }
        // A running instance holds its lock: its journal is not offered.
        QLockFile running(journalLockPath(owned));
        QVERIFY(running.tryLock(0));

        w.script.journalAnswers = {JournalChoice::Discard};
        TForm1 &form = w.create();
        QCOMPARE(w.script.journalQuestions.size(), 1);
        QVERIFY(!QFile::exists(dead));
        QVERIFY(QFile::exists(owned));
        QVERIFY(!QFile::exists(garbage));
        QVERIFY(QFile::exists(garbage + ".broken"));
        QCOMPARE(form.ui.LogStatements->lines().filter("could not be read back").size(), 1);
        QTRY_COMPARE(entriesIn(folder).size(), 1);
        const HistoryEntry draft = entriesIn(folder).first();
        QCOMPARE(draft.text, left.text);
        QCOMPARE(draft.params, left.params);
        QCOMPARE(draft.remark, left.remark);
        QVERIFY(draft.draft);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--journal-child") == 0)
        return journalChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestHistoryWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history_window.moc"
