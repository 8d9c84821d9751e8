// history: the devices the history knows, or one F.Nr's visits with their events.
#include "cli/clitexts.h"
#include "cli/commands.h"
#include "core/history/historystore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace Cli {

namespace {

// The history command opens the history store, waiting up to OpenWaitMs for another program that
// is creating the file, and then prints one of two lists. With no operand it lists the devices the
// store knows; with an F.Nr it lists every visit of devices with that number, each with its
// events. Each list goes out either as a JSON array or as tab-separated lines. An empty list is
// reported on the error stream, so standard output stays parseable. The exit code depends only on
// whether the store reported a problem.
constexpr const char *NoHistory = "Die Gerätehistorie %1 kennt noch kein Gerät.";
// The placeholders are out of order on purpose: the first arg() fills %1 with the F.Nr and the
// second fills %2 with the path, so `.arg(serial).arg(path)` reads correctly.
constexpr const char *NoVisits = "Die Gerätehistorie %2 kennt kein Gerät mit F.Nr %1.";
// How long "history" waits for another program that is making the file.
constexpr int OpenWaitMs = 3000;

// A time as scripts read it: local, with its offset from UTC.
QJsonValue jsonTime(const QDateTime &time) {
    // An invalid time becomes JSON null, so a script never has to parse an empty string.
    if (!time.isValid())
        return QJsonValue();
    const QDateTime local = time.toLocalTime();
    // The local time is pinned to its own offset so the ISO text carries an explicit suffix such
    // as "+02:00" instead of none.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString shownTime(const QDateTime &time) {
    // Shown to the second with no offset; an invalid time appears as "-".
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QStringLiteral("-");
}

QJsonValue jsonSerial(const std::optional<int> &serial) {
    return serial ? QJsonValue(*serial) : QJsonValue();
}

QString shownSerial(const std::optional<int> &serial) {
    // The number is padded to four digits: 42 becomes "0042", while 12345 stays whole because
    // rightJustified does not truncate by default.
    return serial ? QString::number(*serial).rightJustified(4, QLatin1Char('0'))
                  : text(UnknownType);
}

void showDevices(HistoryStore &history, bool json) {
    const QList<HistoryStore::Device> devices = history.devices();
    if (json) {
        QJsonArray list;
        for (const HistoryStore::Device &device : devices)
            list << QJsonObject{{QStringLiteral("serialNumber"), jsonSerial(device.serialNumber)},
                                {QStringLiteral("type"), jsonText(device.typeText)},
                                {QStringLiteral("lastSeen"), jsonTime(device.lastSeen)},
                                {QStringLiteral("visits"), device.visits}};
        // With no devices this still prints "[]"; the notice below goes to the error stream.
        outJson(QJsonDocument(list));
    } else {
        for (const HistoryStore::Device &device : devices)
            out(QStringLiteral("%1\t%2\t%3\t%4")
                    .arg(shownSerial(device.serialNumber),
                         device.typeText.isEmpty() ? text(UnknownType) : device.typeText,
                         shownTime(device.lastSeen))
                    .arg(device.visits));
    }
    if (devices.isEmpty())
        err(text(NoHistory).arg(native(history.path())));
}

// The visits of every device with this F.Nr (of one model, as a rule), the oldest first.
void showVisits(HistoryStore &history, int serialNumber, bool json) {
    // Each visit keeps the type text of its device, because visits of several devices with the
    // same F.Nr are merged into one list.
    struct Shown {
        QString typeText;
        HistoryStore::Visit visit;
    };
    QList<Shown> visits;
    for (const HistoryStore::Device &device : history.devices(serialNumber)) {
        for (const HistoryStore::Visit &visit : history.visits(device.id))
            visits << Shown{device.typeText, visit};
    }
    // The sort is stable, so visits with equal start times keep the order in which the store
    // returned them.
    std::stable_sort(visits.begin(), visits.end(), [](const Shown &a, const Shown &b) {
        return a.visit.begun < b.visit.begun;
    });
    if (json) {
        QJsonArray list;
        for (const auto &[typeText, visit] : visits) {
            QJsonArray events;
            for (const HistoryStore::Event &event : visit.events)
                events << QJsonObject{{QStringLiteral("kind"), event.kind},
                                      {QStringLiteral("time"), jsonTime(event.at)},
                                      {QStringLiteral("data"), event.data}};
            // The F.Nr is the one that was asked for, which is the same for every device gathered
            // here.
            list << QJsonObject{{QStringLiteral("serialNumber"), serialNumber},
                                {QStringLiteral("type"), jsonText(typeText)},
                                {QStringLiteral("port"), visit.port},
                                {QStringLiteral("begun"), jsonTime(visit.begun)},
                                {QStringLiteral("ended"), jsonTime(visit.ended)},
                                {QStringLiteral("events"), events}};
        }
        outJson(QJsonDocument(list));
    } else {
        for (const auto &[typeText, visit] : visits) {
            out(QStringLiteral("%1\t%2\t%3\t%4")
                    .arg(shownTime(visit.begun), shownTime(visit.ended),
                         visit.port.isEmpty() ? QStringLiteral("-") : visit.port, typeText));
            // Events are indented under their visit and show only the time of day.
            for (const HistoryStore::Event &event : visit.events)
                out(QStringLiteral("  %1\t%2").arg(
                    event.at.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
                    HistoryStore::eventName(event.kind)));
        }
    }
    if (visits.isEmpty())
        err(text(NoVisits).arg(serialNumber).arg(native(history.path())));
}

} // namespace

// The operand is read with toInt, so text that is not a number becomes 0.
int History(Session &session, const QStringList &operands) {
    HistoryStore *history = session.history();
    // Another program making the file is waited for; a file that cannot be read was said at
    // the start.
    if (!history || (!history->isOpen() && !history->open(OpenWaitMs))) {
        // Only a file held by another program is reported here.
        if (history && history->isHeld())
            err(history->problem());
        return BadFile;
    }
    if (operands.isEmpty())
        showDevices(*history, session.options().json);
    else
        showVisits(*history, operands.first().toInt(), session.options().json);
    // Even after the output is printed, a problem the store met while reading turns the exit code
    // into BadFile.
    return history->problem().isEmpty() ? Done : BadFile;
}

} // namespace Cli
