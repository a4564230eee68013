#pragma once
#include <QList>
#include <QString>
#include <QVariant>
#include "client/Params.h"
#include "execution/Plan.h"

namespace talvane {

class WorkerContext;

// What to explain: one statement with its parameters' values, one per occurrence in text order.
struct ExplainRequest {
    QString database;
    QString sql;
    QList<QVariant> values;
    QList<DataType> types;
    bool analyze = false;
};

// On the worker, over the alias's run session: the statement's plan. Explain analyze runs the
// statement inside a transaction (a savepoint within the session's open one) that is rolled back
// afterwards, whatever happened, so the data stay as they were and an earlier change of the open
// transaction stays. Throws Error, with the position in request.sql where the engine gives one.
Plan explainOnWorker(WorkerContext &context, const ExplainRequest &request);

} // namespace talvane
