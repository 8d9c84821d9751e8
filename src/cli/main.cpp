#include "cli/clitexts.h"
#include "cli/commandline.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "core/device/deviceconversation.h"
#include "core/device/programend.h"
#include "core/history/historyrecorder.h"
#include "core/history/historystore.h"
#include "core/link/localportio.h"
#include "core/link/networkportio.h"
#include "core/link/portnames.h"
#include "core/link/ucom.h"
#include "core/system/interruptsignals.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <memory>

namespace {

using Cli::text;

} // namespace

int main(int argc, char *argv[]) {
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vtk290"));

    // 1. The call, checked before anything else.
    const CommandLine line = ParseCommandLine(QCoreApplication::arguments().mid(1));
    // A command that draws pages (the service record) needs the fonts of a QGuiApplication, on
    // the platform without a screen: the call is read already, so it takes the program's name
    // and that platform only.
    if (line.action == CommandLine::Action::Run && line.entry->run == &Cli::Record) {
        app.reset();
        static char platformOption[] = "-platform";
        static char platform[] = "offscreen";
        static char *guiArgv[] = {argv[0], platformOption, platform, nullptr};
        static int guiArgc = 3;
        app = std::make_unique<QGuiApplication>(guiArgc, guiArgv);
        QCoreApplication::setApplicationName(QStringLiteral("vtk290"));
    }
    switch (line.action) {
    case CommandLine::Action::Error:
        Terminal::err(line.error + QStringLiteral("\nHilfe: vtk290-cli --help\n"));
        return Cli::Usage;
    case CommandLine::Action::Version:
        Terminal::out(VersionText() + QLatin1Char('\n'));
        return Cli::Session::withOutput(Cli::Done);
    case CommandLine::Action::Help:
        Terminal::out(HelpText(line.command));
        return Cli::Session::withOutput(Cli::Done);
    case CommandLine::Action::Run:
        break;
    }

    // 2. The device conversation. An interruption stops it at the next safe point; a second one
    // cuts even a setup write after the command under way.
    ComLink link(MakeLocalPortIo(), std::make_unique<NetworkPortIo>());
    link.setPortLocations(PortNames::locations());
    DeviceConversation conversation(link);
    Cli::Session session(conversation, line.options);
    // The device history; one that cannot be written is said and the work goes on.
    HistoryStore history;
    HistoryRecorder recorder(conversation, session.setupTransfer(), history);
    const auto say = [](const QString &said) { Terminal::err(said + QLatin1Char('\n')); };
    QObject::connect(&recorder, &HistoryRecorder::problemFound, &conversation, say);
    QObject::connect(&recorder, &HistoryRecorder::backupsTakenIn, &conversation, say);
    recorder.start();
    session.setHistory(history, recorder);
    ProgramEnd end(conversation, ProgramEnd::Front::CommandLine);
    InterruptSignals interruptions;
    QObject::connect(&interruptions, &InterruptSignals::interrupted, &end, [&end](int count) {
        const QString said = end.interrupt(count).text;
        if (!said.isEmpty())
            Terminal::err(said + QLatin1Char('\n'));
    });

    // 3. The command, and the port closed at its end; after an interruption, the state the
    // device was left in.
    const int result = Cli::RunCommand(*line.entry, session, line.operands);
    const QString interruption = end.wasInterrupted() ? session.reportInterruption() : QString();
    if (!interruption.isEmpty())
        recorder.recordInterruption(interruption);
    conversation.disconnectDevice();
    // What the history could not take is said, not lost without a word.
    if (const QString unsaved = recorder.finish(HistoryRecorder::CommandLineEndWaitMs);
        !unsaved.isEmpty())
        say(unsaved);
    if (!interruption.isEmpty())
        return Cli::Interrupted;
    return Cli::Session::withOutput(result);
}
