/*
 * Converts the device's nine setup values between their forms: a setup text read by
 * SetupFieldsFromText, the SetupFields the dialogs edit, the German rows shown and compared, the
 * commands a write sends, and a JSON object. ValueKeys gives each field's order, stable key,
 * German name and text key, with the strain-gauge fields last. The row, comparison and JSON
 * builders walk it in that order and drop those fields when no strain gauge is asked for.
 * CheckSetupText tests a text's raw numbers against the exact list values. SetupFieldsFromValues
 * turns JSON back into text, so every path shares one reader.
 */
#include "core/setup/setupfields.h"

#include "core/link/allgem.h"
#include "core/setup/setuptext.h"

#include <QHash>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A text whose Version is below 3.0 fails both acceptance checks.
constexpr double MinimumSetupVersion = 3.0;

// The device takes a moment to store each value before the next command.
constexpr double StorePause = 0.2;

// The zero-centre arguments the nullpo command takes, indexed like ZeroRanges; index 2, "0.0",
// stands in for any index outside the list.
constexpr const char *ZeroCentres[] = {"-0.5", "-0.25", "0.0", "0.25", "0.5"};
constexpr int ZeroCentreDefault = 2;

// The R1POL/R2POL argument: "0" for de-energised above the switch point, "1" for energised, the
// same coding SetupValues writes.
QString polarity(bool deEnergised) {
    return QLatin1String(deEnergised ? "0" : "1");
}

// The items of the dialogs' lists.
constexpr const char *HysteresisItems[] = {"0,0 mA", "0,1 mA", "0,5 mA", "1,0 mA", "2,0 mA"};
constexpr const char *VPotiLeftItems[] = {"2,5 mV/V", "2,0 mV/V", "1,5 mV/V", "1,0 mV/V"};
constexpr const char *VPotiRightItems[] = {"0,5 mV/V", "0,83 mV/V", "1,0 mV/V", "1,5 mV/V"};
constexpr const char *ZeroRanges[] = {"-1,00 … 0,00 mV/V", "-0,75 … +0,25 mV/V",
                                      "-0,50 … +0,50 mV/V", "-0,25 … +0,75 mV/V",
                                      "0,00 … +1,00 mV/V"};
constexpr const char *DirectionNames[] = {"Zug", "Druck/Zug", "Druck"};
constexpr const char *PolarityNames[] = {"erregt", "stromlos"};
constexpr const char *OnOff[] = {"aus", "ein"};
constexpr const char *NoValueText = "(ohne Wert)";

// Gives the text back only when it equals one item exactly, otherwise an empty text, which counts
// as a field without a value.
template <std::size_t N> QString listItem(const char *const (&items)[N], const QString &text) {
    for (const char *item : items) {
        if (text == QString::fromUtf8(item))
            return text;
    }
    return {};
}

// Bools index here too: false gives the first name and true the second, so a de-energised relay
// reads "stromlos", and an index outside the list reads "(ohne Wert)".
template <std::size_t N> QString itemName(const char *const (&names)[N], int index) {
    return index >= 0 && index < int(N) ? QString::fromUtf8(names[index])
                                        : QString::fromUtf8(NoValueText);
}

QString shown(const QString &item) {
    return item.isEmpty() ? QString::fromUtf8(NoValueText) : item;
}

// Each field's stable key (in the history, and wherever two setups are compared), its German
// name as the dialogs and tables show it, and its key in a setup text; the strain-gauge part last.
struct ValueKey {
    const char *name;
    const char *key;
    const char *textKey;
    bool strainGaugeOnly;
};
// SetupKeyedRows and SetupValues build their value arrays in this order, and
// SetupValuesStrainGauge reads the last entry, so entries keep their order and the strain-gauge
// ones stay at the end; the static_asserts check only the count.
constexpr ValueKey ValueKeys[] = {
    {"Relais 1 oberhalb SP1", "relay1Polarity", "Relais1polatität", false},
    {"Relais 2 oberhalb SP2", "relay2Polarity", "Relais2polatität", false},
    {"Hysterese Relais 1 / SP1", "hysteresis1", "Alarm1hysterese", false},
    {"Hysterese Relais 2 / SP2", "hysteresis2", "Alarm2hysterese", false},
    {"Sicherheitsmodus", "safetyMode", " Sicherheitsmodus", false},
    {"V - Poti links", "vPotiLeft", "20mA Poti links", true},
    {"V - Poti rechts", "vPotiRight", "20mA Poti rechts", true},
    {"0 - Poti", "zeroCentre", "Nullpotimitte", true},
    {"Funktion (Zug/Druck)", "pressureDirection", "Druckrichtung", true},
};

} // namespace

bool SetupTextVersionAccepted(const QString &text) {
    return ParseKeyValue(QStringLiteral("Version"), text) >= MinimumSetupVersion;
}

// A text counts as a setup only with an accepted version and a safety mode value of at least 0.
bool SetupTextAccepted(const QString &text) {
    return SetupTextVersionAccepted(text) &&
           ParseKeyValue(QStringLiteral(" Sicherheitsmodus"), text) >= 0.0;
}

SetupFields SetupFieldsFromText(const QString &text) {
    SetupFields fields;
    // Values above 0.5 count as on, so 1 turns safety mode on and 0 leaves it off.
    fields.safetyMode = ParseKeyValue(QStringLiteral("Sicherheitsmodus"), text) > 0.5;
    // The safety mode needs both relays de-energised above their switch points.
    fields.relay1DeEnergised =
        fields.safetyMode || ParseKeyValue(QStringLiteral("Relais1pol"), text) < 0.5;
    fields.relay2DeEnergised =
        fields.safetyMode || ParseKeyValue(QStringLiteral("Relais2pol"), text) < 0.5;
    // The formatted number plus unit must match a HysteresisItems entry exactly; any other value
    // leaves the item empty, which MissingSetupFields then reports.
    const auto hysteresis = [&text](const char *key) {
        const double value = ParseKeyValue(QLatin1String(key), text);
        return listItem(HysteresisItems, FormatFixed(value, 15, 1) + QStringLiteral(" mA"));
    };
    fields.hysteresis1Item = hysteresis("Alarm1hysterese");
    fields.hysteresis2Item = hysteresis("Alarm2hysterese");

    const double left = ParseKeyValue(QStringLiteral("20mA Poti links"), text);
    const double right = ParseKeyValue(QStringLiteral("20mA Poti rechts"), text);
    fields.vPotiLeftItem =
        listItem(VPotiLeftItems, FormatFixed(left, 15, 1) + QStringLiteral(" mV/V"));
    // The device keeps the right end's 0.83 as 0.8333, which the list shows as "0,83".
    const QString rightNumber =
        right > 0.8 && right < 0.84 ? QStringLiteral("0,83") : FormatFixed(right, 15, 1);
    fields.vPotiRightItem = listItem(VPotiRightItems, rightNumber + QStringLiteral(" mV/V"));

    fields.zeroIndex = -1;
    // Worked: 0.25 gives 25 hundredths, (25 + 50) / 25 = 3, item "0.25"; -0.6 gives -10 / 25 = 0,
    // item 0; 0.75 gives 5 and -0.75 gives -1, both outside the list, so no item.
    if (const std::optional<std::int32_t> hundredths =
            NearestInt(100.0 * ParseKeyValue(QStringLiteral("Nullpotimitte"), text))) {
        // Truncated toward zero, as the device's key codes are counted: 0.1 still gives item 2.
        const qint64 item = (qint64(*hundredths) + 50) / 25;
        if (item >= 0 && item < qint64(std::size(ZeroCentres)))
            fields.zeroIndex = int(item);
    }
    fields.pressureIndex = -1;
    // The device counts directions from -1: -1 gives item 0 "Zug", 0 gives "Druck/Zug", 1 gives
    // "Druck", 5 is capped to "Druck", and -2 or below gives none.
    if (const std::optional<std::int32_t> direction =
            NearestInt(ParseKeyValue(QStringLiteral("Druckrichtung"), text))) {
        // A direction beyond the last item takes the last item, as the radio group does; one
        // whose item number fits no integer takes none.
        const qint64 item = qint64(*direction) + 1;
        if (item >= 0 && item <= std::numeric_limits<int>::max())
            fields.pressureIndex = int(std::min<qint64>(item, std::size(DirectionNames) - 1));
    }
    return fields;
}

// The program's start values: both relays de-energised, the first hysteresis item, direction
// "Druck", zero centre "0.0" and the second item of each V-Poti list.
SetupFields DefaultSetupFields() {
    SetupFields fields;
    fields.relay1DeEnergised = true;
    fields.relay2DeEnergised = true;
    fields.hysteresis1Item = QString::fromUtf8(HysteresisItems[0]);
    fields.hysteresis2Item = QString::fromUtf8(HysteresisItems[0]);
    fields.safetyMode = false;
    fields.pressureIndex = 2;
    fields.zeroIndex = ZeroCentreDefault;
    fields.vPotiLeftItem = QString::fromUtf8(VPotiLeftItems[1]);
    fields.vPotiRightItem = QString::fromUtf8(VPotiRightItems[1]);
    return fields;
}

// Marks the values as unknown: both indices are -1 and the item texts stay as SetupFields leaves
// them; the relay and safety bools have no unknown state and read false.
SetupFields ClearedSetupFields() {
    SetupFields fields;
    fields.relay1DeEnergised = false;
    fields.relay2DeEnergised = false;
    fields.safetyMode = false;
    fields.pressureIndex = -1;
    fields.zeroIndex = -1;
    return fields;
}

QString SetupSerialNumber(const QString &text) {
    // The F.Nr rounded to an integer and padded to four digits, 42 giving "0042"; longer numbers
    // keep all their digits, and no number gives an empty text.
    const std::optional<std::int32_t> number =
        NearestInt(ParseKeyValue(QStringLiteral("Fabrikatationsnr"), text));
    return number ? QString::number(*number).rightJustified(4, QLatin1Char('0')) : QString();
}

// Rows carry the stable key, the German name and the shown value; without a strain gauge the last
// four fields are left out.
QList<SetupRow> SetupKeyedRows(const SetupFields &fields, bool strainGauge) {
    const QString values[] = {
        itemName(PolarityNames, fields.relay1DeEnergised),
        itemName(PolarityNames, fields.relay2DeEnergised),
        shown(fields.hysteresis1Item),
        shown(fields.hysteresis2Item),
        itemName(OnOff, fields.safetyMode),
        shown(fields.vPotiLeftItem),
        shown(fields.vPotiRightItem),
        itemName(ZeroRanges, fields.zeroIndex),
        itemName(DirectionNames, fields.pressureIndex),
    };
    static_assert(std::size(values) == std::size(ValueKeys));
    QList<SetupRow> rows;
    for (std::size_t i = 0; i < std::size(ValueKeys); ++i) {
        if (strainGauge || !ValueKeys[i].strainGaugeOnly)
            rows << SetupRow{QLatin1String(ValueKeys[i].key), QString::fromUtf8(ValueKeys[i].name),
                             values[i]};
    }
    return rows;
}

QList<QPair<QString, QString>> SetupRows(const SetupFields &fields, bool strainGauge) {
    QList<QPair<QString, QString>> rows;
    for (const SetupRow &row : SetupKeyedRows(fields, strainGauge))
        rows << qMakePair(row.field, row.value);
    return rows;
}

QList<SetupComparison> CompareSetups(const SetupFields *from, const SetupFields *to,
                                     bool strainGauge) {
    // A null setup gives an empty table, so its side of every row stays unset; the rows follow
    // ValueKeys, not the hashes' order.
    const auto valueOf = [strainGauge](const SetupFields *setup) {
        QHash<QString, QString> values;
        if (setup) {
            for (const SetupRow &row : SetupKeyedRows(*setup, strainGauge))
                values.insert(row.key, row.value);
        }
        return values;
    };
    const QHash<QString, QString> before = valueOf(from);
    const QHash<QString, QString> after = valueOf(to);
    QList<SetupComparison> rows;
    for (const ValueKey &field : ValueKeys) {
        if (field.strainGaugeOnly && !strainGauge)
            continue;
        const QString key = QLatin1String(field.key);
        SetupComparison row{key, QString::fromUtf8(field.name), std::nullopt, std::nullopt};
        if (before.contains(key))
            row.from = before.value(key);
        if (after.contains(key))
            row.to = after.value(key);
        rows << row;
    }
    return rows;
}

QList<SetupDifference> SetupDifferences(const SetupFields &from, const SetupFields &to,
                                        bool strainGauge) {
    QList<SetupDifference> differences;
    // Both setups are given, so every row holds both values.
    for (const SetupComparison &row : CompareSetups(&from, &to, strainGauge)) {
        if (row.changed())
            differences << SetupDifference{row.field, *row.from, *row.to, row.key};
    }
    return differences;
}

QString ItemNumber(const QString &itemText) {
    return ExtractNumber(CommaToPoint(itemText));
}

// The druck argument is the index minus 1, so index 2 sends "1"; a negative index sends "-2".
QString PressureArgument(int pressureIndex) {
    return QString::number(pressureIndex < 0 ? -2 : pressureIndex - 1);
}

// An index outside ZeroCentres sends the default "0.0" rather than failing.
QString ZeroCentreArgument(int zeroIndex) {
    const int count = int(std::size(ZeroCentres));
    return QLatin1String(
        ZeroCentres[zeroIndex >= 0 && zeroIndex < count ? zeroIndex : ZeroCentreDefault]);
}

// Only list-chosen fields can be missing; the relays and the safety mode are bools and always have
// a value. The names match the ones CheckSetupText looks up.
QStringList MissingSetupFields(const SetupFields &fields, bool strainGauge) {
    QStringList missing;
    if (fields.hysteresis1Item.isEmpty())
        missing << QStringLiteral("Hysterese Relais 1 / SP1");
    if (fields.hysteresis2Item.isEmpty())
        missing << QStringLiteral("Hysterese Relais 2 / SP2");
    if (!strainGauge)
        return missing;
    if (fields.vPotiLeftItem.isEmpty())
        missing << QStringLiteral("V - Poti links");
    if (fields.vPotiRightItem.isEmpty())
        missing << QStringLiteral("V - Poti rechts");
    if (fields.zeroIndex < 0)
        missing << QStringLiteral("0 - Poti");
    if (fields.pressureIndex < 0)
        missing << QStringLiteral("Funktion (Zug/Druck)");
    return missing;
}

// The write sequence: relay polarities and hysteresis first, then the strain-gauge commands when
// asked for, and the safety mode last; each carries its pause, StorePause or none.
QList<SetupCommand> SetupCommands(const SetupFields &fields, bool strainGauge) {
    QList<SetupCommand> commands{
        {QStringLiteral("R1POL ") + polarity(fields.relay1DeEnergised), StorePause},
        {QStringLiteral("R2POL ") + polarity(fields.relay2DeEnergised), StorePause},
        {QStringLiteral("al1hy ") + ItemNumber(fields.hysteresis1Item), StorePause},
        {QStringLiteral("al2hy ") + ItemNumber(fields.hysteresis2Item), StorePause},
    };
    if (strainGauge) {
        commands
            << SetupCommand{QStringLiteral("druck ") + PressureArgument(fields.pressureIndex), 0.0}
            << SetupCommand{QStringLiteral("vpoa ") + ItemNumber(fields.vPotiLeftItem), StorePause}
            << SetupCommand{QStringLiteral("vpoe ") + ItemNumber(fields.vPotiRightItem), StorePause}
            << SetupCommand{QStringLiteral("nullpo ") + ZeroCentreArgument(fields.zeroIndex),
                            StorePause};
    }
    commands << SetupCommand{QStringLiteral("sich ") + QLatin1String(fields.safetyMode ? "1" : "0"),
                             0.0};
    return commands;
}

// Lists each field's allowed numbers as a setup text writes them, drawn from the same item tables
// as the dialogs, with the number the text holds under the field's key.
QList<SetupListField> SetupListFields(const QString &text) {
    const auto numbers = [](const auto &items) {
        QStringList allowed;
        for (const char *item : items)
            allowed << ItemNumber(QString::fromUtf8(item));
        return allowed;
    };
    QStringList zeroCentres;
    for (const char *centre : ZeroCentres)
        zeroCentres << QLatin1String(centre);
    QStringList directions;
    for (int i = 0; i < int(std::size(DirectionNames)); ++i)
        directions << PressureArgument(i);
    const QStringList offOn{QStringLiteral("0"), QStringLiteral("1")};
    QList<SetupListField> fields{
        {QStringLiteral("Relais 1 oberhalb SP1"), QStringLiteral("Relais1pol"), offOn, false},
        {QStringLiteral("Relais 2 oberhalb SP2"), QStringLiteral("Relais2pol"), offOn, false},
        {QStringLiteral("Hysterese Relais 1 / SP1"), QStringLiteral("Alarm1hysterese"),
         numbers(HysteresisItems), false},
        {QStringLiteral("Hysterese Relais 2 / SP2"), QStringLiteral("Alarm2hysterese"),
         numbers(HysteresisItems), false},
        {QStringLiteral("Sicherheitsmodus"), QStringLiteral("Sicherheitsmodus"), offOn, false},
        {QStringLiteral("V - Poti links"), QStringLiteral("20mA Poti links"),
         numbers(VPotiLeftItems), true},
        {QStringLiteral("V - Poti rechts"), QStringLiteral("20mA Poti rechts"),
         numbers(VPotiRightItems), true},
        {QStringLiteral("0 - Poti"), QStringLiteral("Nullpotimitte"), zeroCentres, true},
        {QStringLiteral("Funktion (Zug/Druck)"), QStringLiteral("Druckrichtung"), directions, true},
    };
    // The value is whatever ParseKeyValue gives; CheckSetupText tests it with HasValue before any
    // comparison.
    for (SetupListField &field : fields)
        field.value = ParseKeyValue(field.key, text);
    return fields;
}

namespace {

// %1 is the field's German name and %2 its text key, then come the raw value, the allowed list
// and, for a warning, the value written instead.
constexpr const char *WithoutValue = "%1 (%2): ohne Wert; erlaubt sind %3.";
constexpr const char *OutsideList = "%1 (%2): %3 ist nicht erlaubt; erlaubt sind %4.";
constexpr const char *ReplacedValue =
    "Warnung: %1 (%2): %3 ist nicht erlaubt (erlaubt sind %4); geschrieben wird %5, wie das "
    "Fenster es wählt.";

// A value as the setup text gives it: the number with its decimal point.
QString rawValue(double value) {
    return QString::number(value, 'g', 12);
}

// Whether the text's number is one of the field's values. The reading of the window would take
// neighbours too (0.04 mA as "0,0 mA", a zero centre of 0.1 as 0.0, a polarity of 7 as
// "erregt"); a file is written only with exactly what the lists hold. The one neighbour that is
// the value itself: the device keeps the right end's 0.83 as 0.8333 and prints it so.
bool isAllowed(const SetupListField &field, double value) {
    if (field.key == QLatin1String("20mA Poti rechts") && value > 0.8 && value < 0.84)
        return true;
    // An allowed number matches when it differs by less than 1e-9, so 0.25 matches "0.25" but 0.26
    // does not.
    return std::any_of(field.allowed.cbegin(), field.allowed.cend(),
                       [value](const QString &a) { return std::abs(a.toDouble() - value) < 1e-9; });
}

} // namespace

// Refuses a field that has no value, or whose value is off the list or missing from the fields.
// The one warning is a direction above 1 while the fields hold a direction, which replaces it;
// with index 2 it is written as "1".
SetupTextCheck CheckSetupText(const QString &text, const SetupFields &fields, bool strainGauge) {
    SetupTextCheck check;
    const QStringList missing = MissingSetupFields(fields, strainGauge);
    for (const SetupListField &field : SetupListFields(text)) {
        if (field.strainGaugeOnly && !strainGauge)
            continue;
        const double value = field.value;
        const QString allowed = field.allowed.join(QStringLiteral(", "));
        if (!HasValue(value)) {
            check.refusals << QString::fromUtf8(WithoutValue).arg(field.field, field.key, allowed);
            continue;
        }
        // An allowed number still fails when the matching field is empty in the fields.
        if (isAllowed(field, value) && !missing.contains(field.field))
            continue;
        // The window's radio group takes the last item for a direction beyond it.
        if (field.key == QLatin1String("Druckrichtung") && value > 1.0 && fields.pressureIndex >= 0)
            check.warnings << QString::fromUtf8(ReplacedValue)
                                  .arg(field.field, field.key, rawValue(value), allowed,
                                       PressureArgument(fields.pressureIndex));
        else
            check.refusals << QString::fromUtf8(OutsideList)
                                  .arg(field.field, field.key, rawValue(value), allowed);
    }
    return check;
}

namespace {

// A text that is not a number becomes JSON null, so an unknown field is kept as null and not as 0.
QJsonValue numberOrNull(const QString &number) {
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

} // namespace

// The numbers follow the device's coding, as setup texts carry them: polarity 0 for de-energised,
// the direction index minus 1, the zero centre as its argument.
QJsonObject SetupValues(const SetupFields &fields, bool strainGauge) {
    const QJsonValue values[] = {
        fields.relay1DeEnergised ? 0 : 1,
        fields.relay2DeEnergised ? 0 : 1,
        numberOrNull(ItemNumber(fields.hysteresis1Item)),
        numberOrNull(ItemNumber(fields.hysteresis2Item)),
        fields.safetyMode ? 1 : 0,
        numberOrNull(ItemNumber(fields.vPotiLeftItem)),
        numberOrNull(ItemNumber(fields.vPotiRightItem)),
        fields.zeroIndex < 0 ? QJsonValue(QJsonValue::Null)
                             : numberOrNull(ZeroCentreArgument(fields.zeroIndex)),
        fields.pressureIndex < 0 ? QJsonValue(QJsonValue::Null)
                                 : QJsonValue(fields.pressureIndex - 1),
    };
    static_assert(std::size(values) == std::size(ValueKeys));
    QJsonObject object;
    for (std::size_t i = 0; i < std::size(ValueKeys); ++i) {
        if (strainGauge || !ValueKeys[i].strainGaugeOnly)
            object.insert(QLatin1String(ValueKeys[i].key), values[i]);
    }
    return object;
}

// The one reader of setup texts reads them, so that a value means here what it means in a file.
SetupFields SetupFieldsFromValues(const QJsonObject &values) {
    // Builds a text of "key: value" lines under a version line; values that are not numbers, such
    // as null, are left out of the text.
    QString text = QStringLiteral("Version: 3\r\n");
    for (const ValueKey &key : ValueKeys) {
        const QJsonValue value = values.value(QLatin1String(key.key));
        if (value.isDouble())
            text += QString::fromUtf8(key.textKey) + QStringLiteral(": ") +
                    QString::number(value.toDouble(), 'g', 12) + QStringLiteral("\r\n");
    }
    return SetupFieldsFromText(text);
}

// Strain-gauge keys are written only with a strain gauge, and the last ValueKeys entry is one of
// them, so its presence tells which kind of setup the object holds.
bool SetupValuesStrainGauge(const QJsonObject &values) {
    return values.contains(QLatin1String(ValueKeys[std::size(ValueKeys) - 1].key));
}

// An unknown key gives an empty name.
QString SetupFieldName(const QString &key) {
    for (const ValueKey &field : ValueKeys) {
        if (key == QLatin1String(field.key))
            return QString::fromUtf8(field.name);
    }
    return {};
}
