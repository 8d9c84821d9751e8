/*
 * Keeps the command line's option and command tables and the functions that look up and run their
 * entries. An option's entry points either at a string member of Options that takes its argument
 * or at a bool member that a switch sets. A command's entry gives its operand counts, its allowed
 * options, its work, an optional call check, an optional prepare step and what the session must
 * provide. RunCommand chains prepare, provide and the work, stopping at the first nonzero exit
 * code. Both tables are function-local statics built on first use, so pointers returned by the
 * lookups stay valid.
 */
#include "cli/commands.h"

#include "cli/clitexts.h"

#include <QRegularExpression>

namespace Cli {

const QList<OptionInfo> &AllOptions() {
    // In each entry exactly one of value and flag is set; the order here is the order of the help.
    static const QList<OptionInfo> List{
        {"--port", "COMn|PFAD|ADRESSE",
         "diese Schnittstelle statt der Suche über COM1 … COM8 (COMn wie im Programm, auch über "
         "VTK290_PORTS; ADRESSE: rfc2217://HOST:PORT oder tcp://HOST:PORT)",
         &Options::port, nullptr},
        {"--json", nullptr, "das Ergebnis als JSON", nullptr, &Options::json},
        {"--all", nullptr, "jede Schnittstelle fragen, eine Zeile je Schnittstelle", nullptr,
         &Options::all},
        {"-o", "DATEI",
         "das Ergebnis in diese Datei statt auf die Standardausgabe (Windows-1252, CR LF, wie "
         "\"Speichern unter\"); bei record der Servicebericht als PDF",
         &Options::outputFile, nullptr},
        {"--dry-run", nullptr, "nur die Unterschiede zeigen, nichts schreiben", nullptr,
         &Options::dryRun},
        {"--no-backup", nullptr, "auch schreiben, wenn keine Sicherung möglich ist", nullptr,
         &Options::noBackup},
        {"--latest", nullptr, "die neueste Sicherung des angeschlossenen Geräts", nullptr,
         &Options::latest},
        {"--kunde", "TEXT", "Servicebericht: Kunde", &Options::customer, nullptr},
        {"--standort", "TEXT", "Servicebericht: Standort / Messstelle", &Options::site, nullptr},
        {"--auftrag", "TEXT", "Servicebericht: Auftragsnummer", &Options::order, nullptr},
        {"--techniker", "TEXT", "Servicebericht: Techniker", &Options::technician, nullptr},
        {"--befund", "TEXT", "Servicebericht: Befund und durchgeführte Arbeiten",
         &Options::findings, nullptr},
        {"--ergebnis", "in-ordnung|nicht-in-ordnung",
         "Servicebericht: das Ergebnis; ohne Ergebnis wird kein Bericht gemacht",
         &Options::result, nullptr},
        {"--trace", nullptr,
         "jede gesendete und empfangene Zeichengruppe mit Zeitstempel auf die "
         "Standardfehlerausgabe",
         nullptr, &Options::trace},
    };
    return List;
}

namespace {

// An F.Nr given as an operand is a number ("42" and "0042" are the same device).
QString serialOperand(const QStringList &operands, const Options &) {
    // One to nine digits: "0042" passes, while "42a" and a ten-digit number fail. Only the first
    // operand is checked, and no operand means no error.
    static const QRegularExpression number(QStringLiteral("^\\d{1,9}$"));
    return !operands.isEmpty() && !number.match(operands.first()).hasMatch()
               ? text("Die F.Nr %1 ist keine Zahl.").arg(operands.first())
               : QString();
}

// A record names its file and its result; both are checked before the port is opened.
QString recordCall(const QStringList &, const Options &options) {
    // Checks run file, then presence of a result, then its spelling; the first failure is the
    // message.
    if (options.outputFile.isEmpty())
        return text("record braucht -o DATEI.pdf.");
    if (options.result.isEmpty())
        return text("record braucht --ergebnis in-ordnung oder --ergebnis nicht-in-ordnung.");
    // Tests whether a result was recognised, not its value. "nicht-in-ordnung" yields false, which
    // is a valid choice.
    if (!RecordResult(options.result))
        return text("--ergebnis ist in-ordnung oder nicht-in-ordnung, nicht \"%1\".")
            .arg(options.result);
    return {};
}

// The file given with -o can be made.
int outputFileWritable(Session &session, const QStringList &) {
    // Serves as prepare for report, record and log, so a file that cannot be written fails before
    // the device is opened.
    return session.checkOutputFile(session.options().outputFile);
}

} // namespace

std::optional<bool> RecordResult(const QString &given) {
    // " Nicht-In-Ordnung " becomes "nicht in ordnung" and gives false; "in--ordnung" becomes "in
    // ordnung" and matches neither.
    const QString result = given.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char(' '));
    if (result == QLatin1String("in ordnung"))
        return true;
    if (result == QLatin1String("nicht in ordnung"))
        return false;
    return std::nullopt;
}

const QList<CommandInfo> &AllCommands() {
    // The port and trace options go to every command that talks to the device; backups and
    // history, which only read stored data, do not take them.
    static const QStringList Device{QStringLiteral("--port"), QStringLiteral("--trace")};
    static const QList<CommandInfo> List{
        {"scan", "", 0, 0, Device + QStringList{"--all", "--json"},
         "sucht das Gerät: COM-Name, Systempfad und Antwort auf \"Name\"; mit --all jede "
         "Schnittstelle mit dem, was sie zeigt (KT 290 mit Typ und F.Nr, ein anderes Gerät, "
         "keine Antwort, belegt, keine Berechtigung, nicht vorhanden, keine serielle "
         "Schnittstelle)",
         Scan, nullptr, nullptr, Needs::SerialNumber},
        {"readout", "", 0, 0, Device + QStringList{"--json"},
         "die Anzeige des Hauptfensters: Typ, Hardware- und Softwareversion, F.Nr, "
         "Setupsperre, Fehler, Eingang, Ausgang, SP1, SP2, beide Relais; --json: ein "
         "JSON-Objekt, Zahlen mit Dezimalpunkt, null ohne Wert",
         Readout, nullptr, nullptr, Needs::Device},
        {"report", "", 0, 0, Device + QStringList{"-o"}, "der Statusbericht wie im Statusfenster",
         Report, nullptr, outputFileWritable, Needs::Model},
        {"record", "", 0, 0,
         Device + QStringList{"-o", "--kunde", "--standort", "--auftrag", "--techniker",
                              "--befund", "--ergebnis"},
         "der Servicebericht als PDF (-o DATEI.pdf), wie das Statusfenster ihn speichert: der "
         "Statusbericht, die jetzt gelesenen Messwerte, das Setup, der letzte Besuch aus der "
         "Gerätehistorie und die Angaben des Technikers; --ergebnis ist Pflicht",
         Record, recordCall, outputFileWritable, Needs::Model},
        {"log", "", 0, 0, Device + QStringList{"-o"}, "das Logbuch des Geräts", Log, nullptr,
         outputFileWritable, Needs::SerialNumber},
        {"setup get", "DATEI", 1, 1, Device, "speichert das Setup des Geräts als Setup-Datei",
         SetupGet, nullptr, PrepareSetupGet, Needs::Model},
        {"setup diff", "DATEI", 1, 1, Device,
         "zeigt die Felder, in denen Gerät und Datei sich unterscheiden; Rückgabewert 0, wenn "
         "sie übereinstimmen, 1, wenn sie sich unterscheiden",
         SetupDiff, nullptr, PrepareSetupDiff, Needs::Model},
        {"setup put", "DATEI", 1, 1, Device + QStringList{"--dry-run", "--no-backup"},
         "zeigt die Unterschiede, sichert das Setup des Geräts, schreibt das Setup der Datei, "
         "liest es zurück und vergleicht",
         SetupPut, nullptr, PrepareSetupPut, Needs::Model},
        {"setup restore", "--latest | DATEI", 0, 1,
         Device + QStringList{"--latest", "--dry-run", "--no-backup"},
         "spielt eine Sicherung zurück, wie setup put (auch sie wird vorher gesichert); "
         "--latest: die neueste Sicherung des angeschlossenen Geräts",
         // A restore is a put of the backup; --latest leaves the file to be chosen.
         SetupPut,
         [](const QStringList &operands, const Options &options) {
             // Equal sides are the error: both --latest and a file (true == true), or neither
             // (false == false).
             return options.latest == !operands.isEmpty()
                        ? text("setup restore braucht entweder --latest oder eine Datei.")
                        : QString();
         },
         PrepareSetupPut, Needs::Model},
        {"backups", "[F.Nr]", 0, 1, QStringList{QStringLiteral("--json")},
         "listet die Sicherungen, die neueste zuerst: Zeit, F.Nr, Typ, Pfad; mit F.Nr nur die "
         "dieses Geräts",
         Backups, serialOperand},
        {"history", "[F.Nr]", 0, 1, QStringList{QStringLiteral("--json")},
         "die Gerätehistorie: die Geräte (F.Nr, Typ, zuletzt gesehen, Besuche); mit F.Nr die "
         "Besuche dieses Geräts (Beginn, Ende, Schnittstelle) mit ihren Ereignissen (Auslesen, "
         "Setup gelesen, Setup geschrieben, Statusbericht, …), der älteste zuerst",
         History, serialOperand},
    };
    return List;
}

const OptionInfo *FindOption(const QString &name) {
    // Linear scan with exact, case-sensitive match on the option name.
    for (const OptionInfo &option : AllOptions()) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

Needs NeedsOf(const CommandInfo &command, const Options &options) {
    // The survey opens, asks and closes every port by itself: no one device is found first.
    if (command.run == Scan && options.all)
        return Needs::Nothing;
    return command.needs;
}

int RunCommand(const CommandInfo &command, Session &session, const QStringList &operands) {
    if (command.prepare) {
        // A nonzero code from prepare ends the call before the session is asked for the device.
        if (const int code = command.prepare(session, operands))
            return code;
    }
    if (const int code = session.provide(NeedsOf(command, session.options())))
        return code;
    return command.run(session, operands);
}

const CommandInfo *FindCommand(const QString &name) {
    // A grouped command matches only as one string, group, one space and verb, e.g. "setup put".
    for (const CommandInfo &command : AllCommands()) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

} // namespace Cli
