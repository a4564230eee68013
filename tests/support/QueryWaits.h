#pragma once
#include <QString>

namespace talvane {
class Query;
class ResultModel;
} // namespace talvane

namespace testenv {

// Opens the query and waits for the worker's answer: the failure's message ("Stopped" when it
// was stopped), empty when it opened.
QString openQuery(talvane::Query &query);
// Fetches every row of the result and waits for the end (or a failure, which stays in the model).
void fetchToEnd(talvane::ResultModel *model);

} // namespace testenv
