#include "common/AtomicFile.h"
#include <QFileInfo>
#include <unistd.h>

namespace talvane {

AtomicFile::AtomicFile(const QString &path) : m_path(path), m_file(path) { m_file.setDirectWriteFallback(false); }

AtomicFile::~AtomicFile() { cancel(); }

bool AtomicFile::fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    cancel();
    return false;
}

bool AtomicFile::open(QString *error)
{
    // A read-only file is left alone, as a plain overwrite would leave it; the rename alone would
    // not ask.
    const QFileInfo existing(m_path);
    if (existing.exists() && (!existing.isFile() || !existing.isWritable()))
        return fail(error, QStringLiteral("%1 is not a writable file").arg(m_path));
    // Unbuffered, flushed and synced by hand: an error that only shows when a buffer is flushed
    // (a full disk) must fail the commit, not slip through to the rename.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(error, m_file.errorString());
    m_open = true;
    return true;
}

bool AtomicFile::write(const char *data, qsizetype size, QString *error)
{
    if (!m_open)
        return fail(error, QStringLiteral("%1 is not open for writing").arg(m_path));
    if (m_file.write(data, size) != size)
        return fail(error, m_file.errorString());
    return true;
}

bool AtomicFile::commit(QString *error)
{
    if (!m_open)
        return fail(error, QStringLiteral("%1 is not open for writing").arg(m_path));
    if (!m_file.flush() || ::fsync(m_file.handle()) != 0)
        return fail(error, m_file.errorString());
    m_open = false;
    if (!m_file.commit()) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    return true;
}

void AtomicFile::cancel()
{
    if (!m_open)
        return;
    m_open = false;
    m_file.cancelWriting();
    m_file.commit(); // with writing cancelled, this only removes the temporary file
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    AtomicFile file(path);
    return file.open(error) && file.write(bytes, error) && file.commit(error);
}

} // namespace talvane
