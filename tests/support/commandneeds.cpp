/*
 * Collects the names of the command-line commands whose needs, under default options, are the
 * serial number or the model.
 */
#include "commandneeds.h"

#include "cli/commands.h"

QStringList CommandsAskingSerialNumber() {
    QStringList names;
    for (const Cli::CommandInfo &command : Cli::AllCommands()) {
        const Cli::Needs needs = Cli::NeedsOf(command, Cli::Options());
        if (needs == Cli::Needs::SerialNumber || needs == Cli::Needs::Model)
            names << QLatin1String(command.name);
    }
    return names;
}
