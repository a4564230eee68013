#pragma once
#include <QByteArray>
#include <QString>

namespace talvane {

// Every file we write goes through here. Replaces the file in one step (a temporary file in the
// same folder, synced, then a rename), so an earlier version stays whole when writing fails; a
// read-only file is refused. Returns false and sets *error on failure.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace talvane
