#pragma once
#include <QString>
#include <QStringList>
#include "Data.h"

namespace bench {

struct Options {
    qint64 rows = 10000000;
    int runs = 3;
    int tables = 2000;
    int fields = 10;
    QString dataDir;
    QStringList only; // figure prefixes (S1, S3, ...); empty: all
    QStringList engines{QStringLiteral("sqlite"), QStringLiteral("pg")};
    bool keepPg = false;
    bool detail = false; // where each run's time went
    QString exe;         // this program, for its child modes
    PgTarget pg;
};

// One engine's program folder and aliases.
struct EngineSetup {
    QString name;           // "sqlite" / "pg"
    QString appFolder;      // Client.ini and Param.ini of the program
    QString rowsAlias;      // holds t
    QString catalogueAlias; // holds the many-table schema
    QString rowsDb;         // SQLite file paths (empty for pg)
    QString catalogueDb;
};

// Prints every selected figure; gives the number that failed.
int runFigures(const Options &opt, const QList<EngineSetup> &engines);

} // namespace bench
