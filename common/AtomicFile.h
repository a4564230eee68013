#pragma once
#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace talvane {

// Every file we write goes through here. A file replaced in one step: written to a temporary file
// in the same folder, synced, and renamed over the target by commit(). Until then, and after
// cancel() or any failure, the earlier file stays whole and the temporary file goes. A read-only
// target is refused, as a plain overwrite would refuse it. Every call returns false and sets
// *error on failure; after a failure only cancel() or the destructor is useful.
class AtomicFile {
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile(); // cancels unless committed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool open(QString *error = nullptr);
    bool write(const char *data, qsizetype size, QString *error = nullptr);
    bool write(const QByteArray &bytes, QString *error = nullptr)
    {
        return write(bytes.constData(), bytes.size(), error);
    }
    bool commit(QString *error = nullptr);
    void cancel();

private:
    bool fail(QString *error, const QString &why);
    QString reason() const;

    QString m_path;
    QSaveFile m_file;
    bool m_open = false;
};

// The whole file in one piece, through AtomicFile.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace talvane
