#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace talvane {

// One row of the parameter table as typed: name, type, value.
struct HistoryParam {
    QString name;
    QString type;
    QString value;
    friend bool operator==(const HistoryParam &, const HistoryParam &) = default;
};

// One run, or one draft: text that was about to be replaced without having been saved.
struct HistoryEntry {
    qint64 id = 0; // given by the store
    QDateTime time;
    QString alias;
    QString server; // host:port, or the alias folder
    QString text;   // as run
    QList<HistoryParam> params;
    QString remark; // drafts only
    qint64 elapsedMs = 0;
    QString outcome; // "3 rows fetched", "2 rows affected", the error, "stopped", "unsaved text ..."
    bool draft = false;
};

// What the history window lists of an entry.
struct HistorySummary {
    qint64 id = 0;
    QDateTime time;
    QString alias;
    QString outcome;
    QString firstLine;
};

} // namespace talvane
