#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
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
    bool detail = false;             // where each run's time went
    qint64 scriptStatements = 20000; // S20's inserts
    QString exe;                     // this program, for its child modes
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

// One side's timing of a figure, or nothing with the reason in *error.
using Measure = std::function<std::optional<Sample>(QString *error)>;

struct Pair {
    std::optional<double> ours;
    std::optional<double> peer;
    // Medians of the CPU times; negative when a side did not tell.
    double oursCpu = -1;
    double peerCpu = -1;
};

// Ours and the peer in turns, runs times each; the medians.
Pair measurePair(const QString &name, int runs, const Measure &ours, const Measure &peer);
// The figure's line (and its CPU note); false when a side has no figure.
bool report(const QString &name, const Pair &pair);

// Prints every selected figure; gives the number that failed.
int runFigures(const Options &opt, const QList<EngineSetup> &engines);

} // namespace bench
