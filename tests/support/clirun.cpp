/*
 * Runs the command-line program from the build-time path VTK290_CLI_PATH in a QProcess. It does so
 * either to the end in run(), or started into m_started and later collected by finish(). prepare
 * applies the environment, output file and working directory to each process. result turns an
 * ended process into a CliRun. The destructor kills any started runs left over.
 */
#include "clirun.h"

#include <QDeadlineTimer>

Cli::Cli()
    : env(QProcessEnvironment::systemEnvironment()) {}

Cli::~Cli() {
    kill();
}

void Cli::prepare(QProcess &process) const {
    process.setProcessEnvironment(env);
    if (!standardOutputFile.isEmpty())
        process.setStandardOutputFile(standardOutputFile);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
}

CliRun Cli::result(QProcess &process) {
    CliRun run;
    // A crash gives -1 rather than whatever exit code Qt reports.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

CliRun Cli::run(const QStringList &args, const std::function<void()> &whileRunning, int pollMs) {
    QProcess process;
    prepare(process);
    process.start(QStringLiteral(VTK290_CLI_PATH), args);
    const QDeadlineTimer deadline(timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // With a callback, the wait is cut into pollMs slices, and the callback runs after each
        // slice in which the program has not ended. For example, 90000 ms at 20 ms allows up to
        // 4500 calls. Without a callback, the remaining deadline is waited in one go, and at least
        // 1 ms.
        const int waitMs = whileRunning ? pollMs : int(qMax<qint64>(1, deadline.remainingTime()));
        if (!process.waitForFinished(waitMs) && whileRunning)
            whileRunning();
    }
    // Still running at the deadline: the process is killed and reaped, and the empty CliRun
    // reports code -1.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.error() == QProcess::FailedToStart)
        return {};
    return result(process);
}

QProcess *Cli::start(const QStringList &args) {
    // A std::list keeps each element's address, so the returned pointer stays valid as more runs
    // start.
    QProcess &process = m_started.emplace_back();
    prepare(process);
    process.start(QStringLiteral(VTK290_CLI_PATH), args);
    // Waits up to 5 seconds; a failed start shows up later in finish() as FailedToStart.
    process.waitForStarted(5000);
    return &process;
}

CliRun Cli::finish(QProcess *process) {
    // A run that has ended already is collected as it is.
    const bool ended =
        process->state() == QProcess::NotRunning || process->waitForFinished(timeoutMs);
    if (!ended || process->error() == QProcess::FailedToStart)
        return {};
    return result(*process);
}

void Cli::kill() {
    for (QProcess &process : m_started) {
        process.kill();
        process.waitForFinished(3000);
    }
    m_started.clear();
}
