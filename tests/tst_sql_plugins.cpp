#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <libpq-fe.h>
#include <link.h>
#include <sqlite3.h>

// The client reads rows through the native handles of Qt's SQL connections with the libsqlite3
// and libpq it links itself. That only holds when Qt's plugins use those same libraries, not
// copies of their own: two copies in one process would each hold their own locks and state.

namespace {

const QString ConnectionName = QStringLiteral("plugin-probe");

// The file names of the loaded objects whose base name starts with prefix.
QStringList loadedObjects(const QByteArray &prefix)
{
    struct Search {
        QByteArray prefix;
        QStringList found;
    } search{prefix, {}};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            const QString path = QString::fromLocal8Bit(info->dlpi_name);
            if (QFileInfo(path).fileName().startsWith(QString::fromLatin1(s->prefix)))
                s->found << QFileInfo(path).canonicalFilePath();
            return 0;
        },
        &search);
    return search.found;
}

// The canonical path of the object holding address.
QString objectOf(const void *address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

} // namespace

class TestSqlPlugins : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QSqlDatabase::removeDatabase(ConnectionName); }

    // One copy of the client library in the process, the one our own calls go to, and the plugin
    // resolves the library's functions through its dependencies to that copy rather than carrying
    // (hidden) copies of its own.
    void pluginSharesOurLibrary_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QByteArray>("plugin");
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<quintptr>("ours");
        QTest::newRow("SQLite") << QStringLiteral("QSQLITE") << QByteArray("libqsqlite.") << QByteArray("libsqlite3.")
                                << QByteArray("sqlite3_open_v2") << quintptr(&sqlite3_open_v2);
        QTest::newRow("PostgreSQL") << QStringLiteral("QPSQL") << QByteArray("libqsqlpsql.") << QByteArray("libpq.")
                                    << QByteArray("PQconnectdb") << quintptr(&PQconnectdb);
    }
    void pluginSharesOurLibrary()
    {
        QFETCH(QString, driver);
        QFETCH(QByteArray, plugin);
        QFETCH(QByteArray, library);
        QFETCH(QByteArray, symbol);
        QFETCH(quintptr, ours);
        {
            // Making the driver loads its plugin; no database is needed.
            const QSqlDatabase db = QSqlDatabase::addDatabase(driver, ConnectionName);
            QVERIFY2(db.isValid(), qPrintable(driver + QStringLiteral(" driver is not installed")));
        }
        const QStringList libraries = loadedObjects(library);
        QCOMPARE(libraries.size(), 1);
        const QString ourLibrary = objectOf(reinterpret_cast<const void *>(ours));
        QCOMPARE(ourLibrary, libraries.first());

        const QStringList plugins = loadedObjects(plugin);
        QCOMPARE(plugins.size(), 1);
        void *handle = dlopen(QFile::encodeName(plugins.first()).constData(), RTLD_LAZY | RTLD_NOLOAD);
        QVERIFY2(handle, dlerror());
        const QString pluginLibrary = objectOf(dlsym(handle, symbol.constData()));
        dlclose(handle);
        QCOMPARE(pluginLibrary, ourLibrary);
    }

    // The handle of a connection works with our calls: it names the file the driver opened, and
    // both sides report the same version.
    void sqliteHandleWorksWithOurLibrary()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("probe.db"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        const QVariant handle = db.driver()->handle();
        QCOMPARE(handle.typeName(), "sqlite3*");
        sqlite3 *native = *static_cast<sqlite3 *const *>(handle.constData());
        QVERIFY(native);
        QCOMPARE(QFileInfo(QString::fromUtf8(sqlite3_db_filename(native, "main"))).canonicalFilePath(),
                 QFileInfo(path).canonicalFilePath());
        QSqlQuery version(QStringLiteral("SELECT sqlite_version()"), db);
        QVERIFY(version.next());
        QCOMPARE(version.value(0).toString(), QString::fromLatin1(sqlite3_libversion()));
    }
};

QTEST_GUILESS_MAIN(TestSqlPlugins)
#include "tst_sql_plugins.moc"
