#include "client/ParamScanner.h"
// Placeholder: implemented with the parameters.
namespace talvane {
QList<ParamOccurrence> scanParams(const QString &) { return {}; }
QString toPositional(const QString &sql, const QList<ParamOccurrence> &, Engine) { return sql; }
}
