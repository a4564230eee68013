/*
 * Turns the asynchronous work of queries and result models into blocking calls for tests. Both
 * helpers start the work and then run the event loop until its signal or state shows the end, for
 * at most two minutes.
 */
#include "support/QueryWaits.h"
#include <QSignalSpy>
#include <QTest>
#include "execution/Query.h"
#include "results/ResultModel.h"

namespace testenv {

QString openQuery(talvane::Query &query)
{
    QString message;
    bool answered = false;
    // Connected before open(), so an answer given during that call is not missed.
    const QMetaObject::Connection opened = QObject::connect(&query, &talvane::Query::opened, [&] { answered = true; });
    const QMetaObject::Connection failed =
        QObject::connect(&query, &talvane::Query::failed, [&](const talvane::Failure &failure) {
            message = failure.stopped ? QStringLiteral("Stopped") : failure.message;
            // An empty return value means the query opened, so a failure without a text needs one.
            if (message.isEmpty())
                message = QStringLiteral("(empty message)");
            answered = true;
        });
    query.open();
    if (!QTest::qWaitFor([&] { return answered; }, 120000))
        message = QStringLiteral("(no answer from the worker)");
    // The lambdas refer to locals of this function, so neither may be called after it returns.
    QObject::disconnect(opened);
    QObject::disconnect(failed);
    return message;
}

void fetchToEnd(talvane::ResultModel *model)
{
    model->fetchToEnd();
    // QVERIFY leaves only this helper; the calling test goes on with the failure recorded.
    QVERIFY(QTest::qWaitFor([&] { return model->atEnd() && !model->isFetching(); }, 120000));
}

} // namespace testenv
