// The worker thread without a window: a statement stopped while it runs or before it starts, the
// statement time limit, a server that never answers, and a log-on asked from the worker.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <optional>
#include "client/Server.h"
#include "client/Worker.h"
#include "common/Error.h"
#include "execution/Query.h"
#include "results/ResultModel.h"
#include "support/QueryWaits.h"
#include "support/SilentServer.h"
#include "support/SlowStatements.h"
#include "support/TestEnv.h"

using Engine = testenv::Engine;
using talvane::Credentials;
using talvane::LogOnRequest;
using talvane::Query;
using talvane::Server;
using talvane::Worker;
using testenv::TestServer;

namespace {

// The query answers 42 again after whatever happened before.
void answersAgain(Query &query)
{
    query.setSql("SELECT 42 AS answer");
    QCOMPARE(testenv::openQuery(query), QString());
    QCOMPARE(query.model()->index(0, 0).data(Qt::EditRole).toInt(), 42);
}

} // namespace

class TestWorker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Stop ends the statement within moments, whether it is running or still waiting its turn;
    // the database keeps nothing of it and the next statement runs.
    void stopEndsTheStatement_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<int>("delayMs"); // from open to stop
        for (Engine e : {Engine::Sqlite, Engine::Postgres}) {
            QTest::newRow(qPrintable(testenv::engineName(e) + ": while it runs")) << e << 700;
            QTest::newRow(qPrintable(testenv::engineName(e) + ": before it starts")) << e << 0;
        }
    }
    void stopEndsTheStatement()
    {
        QFETCH(Engine, engine);
        QFETCH(int, delayMs);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("stop", {"CREATE TABLE t (x INTEGER)"});
        Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        query.setSql(testenv::endlessInsert(engine));
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(delayMs, &worker, [&] { worker.stop(); });
        QCOMPARE(testenv::openQuery(query), QString("Stopped"));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!query.active());
        QCOMPARE(server.value(alias, "SELECT count(*) FROM t").toInt(), 0);
        answersAgain(query);
    }

    // StatementTimeout ends a statement that runs longer, with the engine's own message.
    void statementTimeout_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void statementTimeout()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        const QString message = testenv::statementTimeoutMessage(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("timeout");
        server.addServerKeys("StatementTimeout=1\r\n");
        Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        query.setSql(testenv::endlessSelect(engine));
        QElapsedTimer clock;
        clock.start();
        const QString got = testenv::openQuery(query);
        QVERIFY2(got.contains(message), qPrintable(got));
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        answersAgain(query);
    }

    void badTimeoutValues_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("connect not a number") << "ConnectTimeout=soon";
        QTest::newRow("connect zero") << "ConnectTimeout=0";
        QTest::newRow("statement negative") << "StatementTimeout=-1";
    }
    void badTimeoutValues()
    {
        QFETCH(QString, line);
        TestServer server(Engine::Sqlite);
        const QString message = testenv::errorOf([&] { server.addServerKeys(line + "\r\n"); });
        QVERIFY2(message.contains(line.section('=', 0, 0)) && message.contains("Client.ini"), qPrintable(message));
    }

    // A server that accepts the connection and never answers: the connect gives up after
    // ConnectTimeout, and the owner's thread goes on meanwhile.
    void silentServer()
    {
        testenv::SilentServer silent;
        TestServer server(Engine::Sqlite);
        server.writeClientIni(
            QString("[Server]\r\nProtocol=TCP/IP\r\nHost=127.0.0.1\r\nPort=%1\r\nConnectTimeout=2\r\n")
                .arg(silent.port()));
        Worker worker;
        Query query(worker);
        query.setDatabaseName("anything");
        query.setSql("SELECT 1");
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(100);
        QElapsedTimer clock;
        clock.start();
        const QString message = testenv::openQuery(query);
        QVERIFY2(!message.isEmpty() && message != "Stopped", qPrintable(message));
        QVERIFY2(clock.elapsed() >= 1500 && clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    // A request held for the events already queued runs after them, a repaint among them; it
    // keeps its place before a request submitted later, counts as outstanding meanwhile, and a
    // stop reaches it as one sent at once.
    void heldRequests()
    {
        using talvane::Failure;
        using talvane::WorkerContext;
        using Start = Worker::Start;
        Worker worker;
        struct Marker : QObject {
            std::atomic<bool> handled{false};
            bool event(QEvent *event) override
            {
                if (event->type() != QEvent::User)
                    return QObject::event(event);
                handled = true;
                return true;
            }
        } repaint;
        // Queued as the window queues its repaint.
        QCoreApplication::postEvent(&repaint, new QEvent(QEvent::User), Qt::LowEventPriority);
        std::atomic<int> ranAfterRepaint{-1};
        worker.submit(
            nullptr, [&](WorkerContext &) { ranAfterRepaint = repaint.handled ? 1 : 0; }, {}, {}, Worker::Kind::Finish,
            Start::AfterQueuedEvents);
        QVERIFY(!worker.isIdle());
        QVERIFY(QTest::qWaitFor([&] { return worker.isIdle(); }));
        QCOMPARE(ranAfterRepaint.load(), 1);

        QMutex mutex;
        QStringList order;
        const auto ran = [&](const QString &what) {
            const QMutexLocker lock(&mutex);
            order << what;
        };
        worker.submit(
            nullptr, [&](WorkerContext &) { ran("held"); }, {}, {}, Worker::Kind::Finish, Start::AfterQueuedEvents);
        worker.submit(nullptr, [&](WorkerContext &) { ran("later"); }, {});
        QVERIFY(QTest::qWaitFor([&] { return worker.isIdle(); }));
        QCOMPARE(order, (QStringList{"held", "later"}));

        std::optional<Failure> failure;
        bool answered = false;
        worker.submit(
            &worker, [&](WorkerContext &) { ran("stopped"); }, [&] { answered = true; },
            [&](const Failure &f) { failure = f; }, Worker::Kind::Statement, Start::AfterQueuedEvents);
        worker.stop();
        QVERIFY(QTest::qWaitFor([&] { return worker.isIdle(); }));
        QVERIFY(!answered);
        QVERIFY(failure && failure->stopped);
        QCOMPARE(order, (QStringList{"held", "later"}));
    }

    // Work a request leaves for after its answer (closing the connection it read from) does not
    // hold the answer back, is done before the next request begins, and is done after a failure.
    void workAfterTheAnswer()
    {
        using talvane::Failure;
        using talvane::WorkerContext;
        Worker worker;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> afterDone{false};
        std::atomic<bool> nextSawIt{false};
        bool answered = false;
        worker.submit(
            &worker,
            [&, released](WorkerContext &context) {
                context.afterAnswer([&, released] {
                    released.wait();
                    afterDone = true;
                });
            },
            [&] { answered = true; });
        worker.submit(nullptr, [&](WorkerContext &) { nextSawIt = afterDone.load(); }, {});
        QVERIFY(QTest::qWaitFor([&] { return answered; }));
        QVERIFY(!afterDone);
        QVERIFY(!worker.isIdle());
        release.set_value();
        QVERIFY(QTest::qWaitFor([&] { return worker.isIdle(); }));
        QVERIFY(nextSawIt);

        std::atomic<bool> afterFailure{false};
        std::optional<Failure> failure;
        worker.submit(
            &worker,
            [&](WorkerContext &context) {
                context.afterAnswer([&] { afterFailure = true; });
                throw talvane::Error(QStringLiteral("the read failed"));
            },
            [] {}, [&](const Failure &f) { failure = f; });
        QVERIFY(QTest::qWaitFor([&] { return worker.isIdle(); }));
        QVERIFY(failure && failure->message == QStringLiteral("the read failed"));
        worker.submit(nullptr, [](WorkerContext &) {}, {});
        QVERIFY(QTest::qWaitFor([&] { return worker.isIdle(); }));
        QVERIFY(afterFailure);
    }

    // The log-on dialog runs on the main thread while the worker waits for its answer.
    void logOnOnTheMainThread()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        TestServer server(Engine::Postgres, testenv::pgPasswordRole());
        QList<QThread *> threads;
        Server::instance().setLogOnHandler([&](const LogOnRequest &request) -> std::optional<Credentials> {
            threads << QThread::currentThread();
            return Credentials{request.user, testenv::pgPasswordRolePassword()};
        });
        {
            Worker worker;
            Query query(worker);
            query.setDatabaseName("postgres");
            query.setSql("SELECT current_user");
            QCOMPARE(testenv::openQuery(query), QString());
            QCOMPARE(query.model()->index(0, 0).data().toString(), testenv::pgPasswordRole());
            QCOMPARE(threads, QList<QThread *>{QCoreApplication::instance()->thread()});
        }
        // A worker that goes away while its log-on waits stops waiting; the dialog never opens.
        Server::instance().forgetCredentials();
        threads.clear();
        {
            Worker worker;
            Query query(worker);
            query.setDatabaseName("postgres");
            query.setSql("SELECT 1");
            query.open();
            QThread::msleep(300);
        }
        QCoreApplication::processEvents();
        QCOMPARE(threads.size(), 0);
        Server::instance().setLogOnHandler({});
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
