#include "common/AtomicFile.h"
#include <QFileInfo>
#include <cerrno>
#include <cstring>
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

// The file's own error where it set one, else the system's (fsync, or a write cut short).
QString AtomicFile::reason() const
{
    if (m_file.error() != QFileDevice::NoError)
        return m_file.errorString();
    return QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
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
        return fail(error, reason());
    m_open = true;
    return true;
}

bool AtomicFile::write(const char *data, qsizetype size, QString *error)
{
    if (!m_open)
        return fail(error, QStringLiteral("%1 is not open for writing").arg(m_path));
    // A write the disk can take only part of returns short without an error; the next one
    // carries the system's reason.
    qsizetype done = 0;
    while (done < size) {
        errno = 0;
        const qint64 n = m_file.write(data + done, size - done);
        if (n <= 0)
            return fail(error, reason());
        done += n;
    }
    return true;
}

bool AtomicFile::commit(QString *error)
{
    if (!m_open)
        return fail(error, QStringLiteral("%1 is not open for writing").arg(m_path));
    errno = 0;
    if (!m_file.flush() || ::fsync(m_file.handle()) != 0)
        return fail(error, reason());
    m_open = false;
    errno = 0;
    if (!m_file.commit()) {
        if (error)
            *error = reason();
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
