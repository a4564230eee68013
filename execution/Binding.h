#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>

namespace talvane {

class ParamGrid;
class ParamList;
class Query;

// Close, set database and SQL (which rebuilds the parameter list), ignoring every error; closes
// again in every case. The statement is not run: listing parameters never touches the data.
void assignQueryText(Query &query, const QString &database, const QString &sql);

// The editor's lines as a memo holds them: a line break after the last line adds no line, so an
// empty editor has none.
QStringList memoLines(const QString &text);
// The query text of those lines: every line ended by a line break.
QString memoSqlText(const QStringList &lines);

// Binds every data row to the query's parameters by name, type and value; a row that fails is
// skipped silently. Conversions follow the given locale.
void bindParamRows(Query &query, const ParamGrid &grid, const QLocale &locale);
void bindParamRows(ParamList &params, const ParamGrid &grid, const QLocale &locale);

} // namespace talvane
