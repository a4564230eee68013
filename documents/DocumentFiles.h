#pragma once
#include <QByteArray>
#include <QString>
#include "common/TextCodec.h"

namespace talvane {

// The whole file, read in pieces so that a file larger than maxBytes (or one whose size lies) is
// refused before it fills memory. Throws Error("Cannot open file <path>") or Error(tooLarge).
QByteArray readFileBounded(const QString &path, qint64 maxBytes, const QString &tooLarge);

// The encoding each of a document's files was read in; saving writes each back in its own, so an
// old document keeps its bytes. A new document's files are UTF-8.
struct DocumentEncodings {
    TextEncoding sql = TextEncoding::Utf8;
    TextEncoding params = TextEncoding::Utf8;
    TextEncoding remark = TextEncoding::Utf8;
};

// Document naming: the document name is a chosen file name without a final ".sql" (any case);
// its three files are that name + ".sql", ".csv" and ".mr".
QString documentBaseName(const QString &chosenFile);

} // namespace talvane
