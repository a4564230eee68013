#pragma once
#include <QStringList>

namespace talvane {

class ParamGrid;

// The parameter table's commands, on the query's parameter names.
// Refresh, after the query text is assigned: a row for each name not yet listed; rows with blank
// names go.
void addMissingParamRows(ParamGrid &grid, const QStringList &paramNames);
// "Delete unused param": rows whose name the query does not hold go.
void removeUnusedParamRows(ParamGrid &grid, const QStringList &paramNames);
// New and Open: one empty data row under the header.
void emptyParamRows(ParamGrid &grid);

} // namespace talvane
