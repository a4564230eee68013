#pragma once
#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace bench {

// Monotonic nanoseconds; the same clock in every process of the machine, so a child can report
// a moment that the parent compares with its own.
std::int64_t nowNs();
double msSince(std::int64_t startNs);

// One timing: wall clock, and the CPU time spent on it (user + system; -1 when unknown). The CPU
// time reads through a busy machine that stretches the wall clock.
struct Sample {
    double ms = 0;
    double cpuMs = -1;
};

// Wall and CPU time of this process from construction on.
class Stopwatch {
public:
    Stopwatch();
    Sample sample() const;

private:
    std::int64_t m_wall;
    std::int64_t m_cpu;
};

double median(QList<double> values);

// Another program, stdout to /dev/null (or counted), stderr kept for the failure message.
struct PeerResult {
    bool ok = false;
    double ms = 0;          // wall time from spawn to exit
    double cpuMs = -1;      // the child's user + system time
    std::int64_t bytes = 0; // bytes written on stdout, when counted
    QString error;
};
PeerResult runProgram(const QStringList &argv, bool countStdout = false);
// Runs it and gives what it printed on stdout (for child modes of this program).
std::optional<QByteArray> captureProgram(const QStringList &argv, std::int64_t *spawnNs = nullptr,
                                         double *cpuMs = nullptr);

// Starts the program, sends it SIGINT after afterMs and times from the signal to its exit (ms; cpuMs
// is its whole CPU time). Ending with an error status is expected: the statement was interrupted.
PeerResult interruptProgram(const QStringList &argv, int afterMs);

// Peak resident set of this process, in bytes (VmHWM).
std::int64_t peakRssBytes();

// Output lines.
void printFigure(const QString &name, std::optional<double> ours, std::optional<double> peer);
// The same pair in CPU time, as a note.
void printCpu(const QString &name, double ours, double peer);
void printNote(const QString &text);
void printFailure(const QString &name, const QString &why);

// Load average of the last minute, for the header.
QString loadAverage();

// Counts the paints of a widget it filters.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace bench
