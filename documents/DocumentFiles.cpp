#include "documents/DocumentFiles.h"
// Placeholder: implemented with the documents.
namespace talvane {
bool writeFileAtomically(const QString &, const QByteArray &, QString *) { return false; }
QByteArray memoTextToBytes(const QString &) { return {}; }
QString memoTextFromBytes(const QByteArray &) { return {}; }
QString readMemoFile(const QString &) { return {}; }
void writeMemoFile(const QString &, const QString &) {}
QByteArray formatParamFile(const ParamGrid &) { return {}; }
void parseParamFile(const QByteArray &, ParamGrid &) {}
void writeParamFile(const QString &, const ParamGrid &) {}
void readParamFile(const QString &, ParamGrid &) {}
}
