#pragma once

#include "cli/session.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The commands of vtk290-cli: one table that the command line parses by, the help is made of and
// the program runs from, and one file per family of commands (scan.cpp, readout.cpp, report.cpp,
// record.cpp, log.cpp, setup.cpp, backups.cpp, history.cpp) that holds the commands' work. A
// command gives the program's exit code and writes its result to standard output, messages,
// warnings and progress to standard error. Everything that can be checked without the device
// (output folders, the backup folder, the setup file) is checked before the port is opened: a
// command's `prepare`, then what it needs of the device (the session provides it), then its work.
namespace Cli {

// A command's work on the session, with the operands of its call.
using CommandHandler = int (*)(Session &session, const QStringList &operands);
// A check of the whole call that the operand count cannot make: the error (German), or empty.
using CallCheck = QString (*)(const QStringList &operands, const Options &options);
// The command's own checks before the port is opened (files, folders): Done, or the exit code.
using Prepare = int (*)(Session &session, const QStringList &operands);

struct OptionInfo {
    const char *name;
    const char *argument; // as the help shows it; nullptr for a switch
    const char *help;
    QString Options::*value; // where the argument goes; nullptr for a switch
    bool Options::*flag;     // what the switch sets; nullptr for an option with an argument
};

struct CommandInfo {
    const char *name;     // "scan", or a group and its verb: "setup put"
    const char *operands; // as the synopsis shows them
    int minOperands;
    int maxOperands;
    QStringList options;
    const char *help;
    CommandHandler run;
    CallCheck check = nullptr;
    Prepare prepare = nullptr;
    // What the session provides between `prepare` and `run`; a command that says nothing here
    // connects by itself, if it talks to the device at all.
    Needs needs = Needs::Nothing;
};

// Every option, in the order of the help.
const QList<OptionInfo> &AllOptions();
// Every command, in the order of the help.
const QList<CommandInfo> &AllCommands();
const OptionInfo *FindOption(const QString &name);
const CommandInfo *FindCommand(const QString &name);
// What the command needs in this call: "scan --all" asks every port itself.
Needs NeedsOf(const CommandInfo &command, const Options &options);
// The command's checks, what it needs of the device, and its work: the exit code.
int RunCommand(const CommandInfo &command, Session &session, const QStringList &operands);

// scan.cpp
int Scan(Session &session, const QStringList &operands);
// readout.cpp
int Readout(Session &session, const QStringList &operands);
// report.cpp
int Report(Session &session, const QStringList &operands);
// The status report into `lines` (and the setup print), progress told with `progress` ("%1"
// lines): Done, or the exit code of a lost or stopped device; `unanswered` names what the device
// left without answer.
int RunStatusReport(Session &session, const char *progress, QStringList &lines,
                    QString *setupPrint, QStringList &unanswered);
// Done when the report is whole; otherwise says what is missing and gives NoAnswer.
int ReportWhole(const QStringList &unanswered);
// log.cpp
int Log(Session &session, const QStringList &operands);
// record.cpp: the service record as PDF, as the status window saves it; its entries as options.
int Record(Session &session, const QStringList &operands);
// Whether the call chose a result: "in-ordnung" or "nicht-in-ordnung" (blanks for the dashes
// too, any case); nothing for another word.
std::optional<bool> RecordResult(const QString &given);
// setup.cpp: "setup get DATEI", "setup diff DATEI", and "setup put DATEI" and "setup restore",
// which writes the file's setup, or with no file (--latest) the newest backup of the device.
// Each has its checks without the device (Prepare…) and its work with it.
int PrepareSetupGet(Session &session, const QStringList &operands);
int SetupGet(Session &session, const QStringList &operands);
int PrepareSetupDiff(Session &session, const QStringList &operands);
int SetupDiff(Session &session, const QStringList &operands);
int PrepareSetupPut(Session &session, const QStringList &operands);
int SetupPut(Session &session, const QStringList &operands);
// backups.cpp
int Backups(Session &session, const QStringList &operands);
// history.cpp: the devices in the history, or one device's visits.
int History(Session &session, const QStringList &operands);

} // namespace Cli
