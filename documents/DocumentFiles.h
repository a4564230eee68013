#pragma once
#include <QByteArray>
#include <QString>

namespace talvane {

// Replaces the file in one step (a temporary file in the same folder, then a rename), so an
// earlier version stays whole when writing fails. Returns false and sets *error on failure.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The whole file, read in pieces so that a file larger than maxBytes (or one whose size lies) is
// refused before it fills memory. Throws Error("Cannot open file <path>") or Error(tooLarge).
QByteArray readFileBounded(const QString &path, qint64 maxBytes, const QString &tooLarge);

// Document naming: the document name is a chosen file name without a final ".sql" (any case);
// its three files are that name + ".sql", ".csv" and ".mr".
QString documentBaseName(const QString &chosenFile);

} // namespace talvane
