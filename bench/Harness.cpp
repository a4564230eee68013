/*
 * Takes times and prints them: wall and CPU time of this process through Stopwatch, and of other
 * programs by running them. The functions that run a program share one path: spawn starts it, a
 * piped stdout is read to its end, then waitExit reaps the child and collects its CPU time.
 * Reading has to come before waiting, since a child facing a full pipe blocks and would not exit.
 * Output goes to stdout and is flushed line by line, with notes marked by a leading "# " to tell
 * them from figures.
 */
#include "Harness.h"
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double msSince(std::int64_t startNs) { return double(nowNs() - startNs) / 1e6; }

namespace {
std::int64_t cpuNs()
{
    timespec ts{};
    // This clock adds up the CPU time of all threads in the process, so a sample's CPU time can
    // exceed its wall time.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

Stopwatch::Stopwatch() : m_wall(nowNs()), m_cpu(cpuNs()) {}

Sample Stopwatch::sample() const { return {msSince(m_wall), double(cpuNs() - m_cpu) / 1e6}; }

// Sorts its own copy, so the caller's list keeps its order. An even count gives the mean of the
// two middle values: 4, 1, 3, 2 gives 2.5. An empty list gives 0, which looks like a real time, so
// callers check for emptiness where it matters.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

struct Spawned {
    pid_t pid = -1;
    int stdoutFd = -1; // read end when piped
    QString error;
};

// stdout: piped when `pipeStdout`, else /dev/null; stderr: to errFile when given.
Spawned spawn(const QStringList &argv, bool pipeStdout, const char *errFile)
{
    Spawned s;
    // args owns the bytes that cargv points into, so it is filled first and has to live until
    // posix_spawnp returns.
    std::vector<QByteArray> args;
    for (const QString &a : argv)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> cargv;
    for (QByteArray &a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 puts on
    // its stdout does not carry the flag and stays open.
    if (pipeStdout && pipe2(fds, O_CLOEXEC) != 0) {
        s.error = QString::fromLocal8Bit(strerror(errno));
        return s;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeStdout)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errFile)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc) below.
    const int rc = posix_spawnp(&s.pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or read would never see the end of the stream after
    // the child exits.
    if (pipeStdout)
        close(fds[1]);
    if (rc != 0) {
        // Callers recognise a failed start by a negative pid.
        s.pid = -1;
        s.error = QStringLiteral("cannot start %1: %2").arg(argv.value(0), QString::fromLocal8Bit(strerror(rc)));
        if (pipeStdout)
            close(fds[0]);
        return s;
    }
    s.stdoutFd = pipeStdout ? fds[0] : -1;
    return s;
}

// Gives the exit status, or 128 plus the signal number for a killed child, so SIGINT (2) gives
// 130. User and system time are summed in microseconds and divided down: 1 s and 500000 us make
// 1500 ms.
int waitExit(pid_t pid, double *cpuMs = nullptr)
{
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    if (cpuMs)
        *cpuMs = (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + double(usage.ru_utime.tv_usec)
                  + double(usage.ru_stime.tv_usec))
                 / 1e3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

PeerResult runProgram(const QStringList &argv, bool countStdout)
{
    PeerResult r;
    char errPath[] = "/tmp/talvane-bench-err-XXXXXX";
    const int errFd = mkstemp(errPath);
    if (errFd >= 0)
        close(errFd);
    // The clock starts before the spawn, so the time includes starting the process.
    const std::int64_t start = nowNs();
    Spawned s = spawn(argv, countStdout, errFd >= 0 ? errPath : nullptr);
    if (s.pid < 0) {
        r.error = s.error;
        unlink(errPath);
        return r;
    }
    if (countStdout) {
        // The output is only counted and then overwritten by the next read, so memory stays at 64
        // KiB whatever the program prints.
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = read(s.stdoutFd, buf.data(), buf.size());
            if (n > 0)
                r.bytes += n;
            else if (n == 0 || errno != EINTR)
                break;
        }
        close(s.stdoutFd);
    }
    const int code = waitExit(s.pid, &r.cpuMs);
    r.ms = msSince(start);
    r.ok = code == 0;
    if (!r.ok) {
        QFile f(QString::fromLocal8Bit(errPath));
        QString text;
        if (f.open(QIODevice::ReadOnly))
            text = QString::fromLocal8Bit(f.read(2000)).trimmed();
        r.error = QStringLiteral("%1 exited with %2: %3").arg(argv.value(0)).arg(code).arg(text);
    } else if (errFd >= 0) {
        // A peer that "succeeds" with messages on stderr did not do the work we timed.
        QFile f(QString::fromLocal8Bit(errPath));
        if (f.open(QIODevice::ReadOnly) && f.size() > 0) {
            r.ok = false;
            r.error = QStringLiteral("%1 wrote: %2").arg(argv.value(0), QString::fromLocal8Bit(f.read(2000)).trimmed());
        }
    }
    unlink(errPath);
    return r;
}

// The output counts only when the program exits with 0. *spawnNs is set even if the start fails,
// while *cpuMs is written only once a child has been waited for. The child's stderr is not
// redirected.
std::optional<QByteArray> captureProgram(const QStringList &argv, std::int64_t *spawnNs, double *cpuMs)
{
    const std::int64_t start = nowNs();
    Spawned s = spawn(argv, true, nullptr);
    if (spawnNs)
        *spawnNs = start;
    if (s.pid < 0) {
        printNote(s.error);
        return std::nullopt;
    }
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(s.stdoutFd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(s.stdoutFd);
    if (waitExit(s.pid, cpuMs) != 0)
        return std::nullopt;
    return out;
}

PeerResult interruptProgram(const QStringList &argv, int afterMs)
{
    PeerResult r;
    // The client's own "interrupted" messages are no failure here.
    Spawned s = spawn(argv, false, "/dev/null");
    if (s.pid < 0) {
        r.error = s.error;
        return r;
    }
    // Splits milliseconds into seconds and nanoseconds: 2500 becomes 2 s and 500000000 ns, keeping
    // the second part below one second as nanosleep requires.
    const timespec pause{afterMs / 1000, long(afterMs % 1000) * 1000000};
    nanosleep(&pause, nullptr);
    int status = 0;
    // WNOHANG makes this a mere look. If the child has already ended, the call also reaps it, so
    // its pid must not be signalled or waited for again.
    if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
        r.error = QStringLiteral("%1 ended before it was interrupted").arg(argv.value(0));
        return r;
    }
    const std::int64_t signalled = nowNs();
    kill(s.pid, SIGINT);
    // The exit status is dropped on purpose, as an interrupted client may well report an error.
    waitExit(s.pid, &r.cpuMs);
    r.ms = msSince(signalled);
    r.ok = true;
    return r;
}

std::int64_t peakRssBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The line gives a number in kB: for "VmHWM: 1234 kB" the label is cut off, the first word
        // taken and 1263616 returned. Without such a line the result is -1.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

void printFigure(const QString &name, std::optional<double> ours, std::optional<double> peer)
{
    auto num = [](std::optional<double> v) {
        return v ? QString::number(*v, 'f', *v < 100 ? 2 : 1) : QStringLiteral("n/a");
    };
    QString ratio = QStringLiteral("n/a");
    // Below 1 means ours was quicker: 50 against 200 gives 0.250. A peer of zero is left out to
    // avoid dividing by it.
    if (ours && peer && *peer > 0)
        ratio = QString::number(*ours / *peer, 'f', 3);
    std::printf("%s ours=%s peer=%s ratio=%s\n", qPrintable(name), qPrintable(num(ours)), qPrintable(num(peer)),
                qPrintable(ratio));
    std::fflush(stdout);
}

void printCpu(const QString &name, double ours, double peer)
{
    // An unknown time of -1 is printed as -1.00, and on the peer's side it turns the ratio into
    // n/a.
    printNote(QStringLiteral("%1 cpu: ours=%2 peer=%3 ratio=%4")
                  .arg(name)
                  .arg(ours, 0, 'f', ours < 100 ? 2 : 1)
                  .arg(peer, 0, 'f', peer < 100 ? 2 : 1)
                  .arg(peer > 0 ? QString::number(ours / peer, 'f', 3) : QStringLiteral("n/a")));
}

void printNote(const QString &text)
{
    std::printf("# %s\n", qPrintable(text));
    std::fflush(stdout);
}

void printFailure(const QString &name, const QString &why)
{
    printNote(QStringLiteral("%1 failed: %2").arg(name, why));
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first three words, the averages over one, five and fifteen minutes.
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

} // namespace bench
