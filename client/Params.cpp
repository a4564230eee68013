#include "client/Params.h"
#include "common/Error.h"
// Placeholder: implemented with the parameters.
namespace talvane {
void ParamList::rebuild(const QList<ParamOccurrence> &) {}
QStringList ParamList::names() const { return {}; }
Param *ParamList::find(const QString &) { return nullptr; }
Param &ParamList::byName(const QString &name) { throw Error(QString("Parameter '%1' not found").arg(name)); }
}
