/*
 * Records the live view's values from the device. Each call to cycle asks for input, output and
 * relay states through the protocol that the running operation hands in, and keeps a time-stamped
 * sample. calibrate sets a correction that is subtracted from strain-gauge inputs, and
 * readSwitchPoints fills the switch points for the file's head. Marks go in a list of their own,
 * and csv merges them by time with the samples. Each device question is preceded by a check of
 * protocol.ended(), so a stop between questions leaves the values not yet asked as they were.
 */
#include "core/diag/livesampler.h"

#include "core/link/allgem.h"
#include "core/link/deviceprotocol.h"
#include "core/link/ucom.h"
#include "core/system/textfile.h"

#include <QLocale>

namespace {

// The calibration resistor raises the bridge signal by a known share; the difference of the
// two readings corrects each reading without it.
constexpr double CalibrationFactor = 0.22;

// Chosen by model in csv; the input column's unit matches what inputText writes: mV/V for
// strain-gauge models, mA otherwise.
constexpr const char *CsvHeaderStrainGauge =
    "Zeit;Eingang (mV/V);Ausgang (mA);Relais 1;Relais 2;Ereignis";
constexpr const char *CsvHeaderCurrent =
    "Zeit;Eingang (mA);Ausgang (mA);Relais 1;Relais 2;Ereignis";
// Noted by cycle once, at the start of each run of cycles that brought no input or output value.
constexpr const char *GapMark = "Lücke";
constexpr const char *CsvTimeFormat = "dd.MM.yyyy HH:mm:ss";
constexpr const char *FileNamePattern = "Live-%1-%2.csv";
constexpr const char *FileNameDate = "yyyyMMdd-HHmm";
constexpr const char *UnknownSerial = "unbekannt";

// The time to a tenth of a second, with a decimal comma: a cycle takes about 1.2 s.
QString csvTime(const QDateTime &time) {
    // The tenths are truncated, not rounded: 09:30:05.870 gives 09:30:05,8.
    return time.toString(QLatin1String(CsvTimeFormat)) + QLatin1Char(',') +
           QString::number(time.time().msec() / 100);
}

QString relayCell(const std::optional<int> &bits, int bit) {
    if (!bits)
        return {};
    return (*bits & bit) ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Both switch points stay NoValue until readSwitchPoints gets an answer for them, and the
// correction starts at zero, so samples taken before a calibration are uncorrected.
LiveSampler::LiveSampler(bool strainGauge, Clock clock)
    : m_strainGauge(strainGauge)
    , m_clock(std::move(clock))
    , m_switchPoint1(NoValue)
    , m_switchPoint2(NoValue) {}

void LiveSampler::setIdentity(const QString &type, const QString &serialNumber) {
    m_type = type;
    m_serialNumber = serialNumber;
}

void LiveSampler::addMark(const QString &text) {
    // The injected clock stamps marks as it stamps samples, so csv can merge both on one time
    // base.
    m_marks.append({m_clock ? m_clock() : QDateTime::currentDateTime(), text});
}

void LiveSampler::readSwitchPoints(DeviceProtocol &protocol) {
    // A stop before a question leaves that switch point as it was; a stop between the two
    // questions updates only the first.
    if (protocol.ended())
        return;
    m_switchPoint1 = protocol.DeviceQueryNumber(QStringLiteral("al1ma"));
    if (protocol.ended())
        return;
    m_switchPoint2 = protocol.DeviceQueryNumber(QStringLiteral("al2ma"));
}

bool LiveSampler::calibrate(DeviceProtocol &protocol) {
    if (!m_strainGauge || protocol.ended())
        return false;
    // ReadWithCalibration gives the reading with the resistor switched in and the reading without
    // it, in that order.
    const auto [withResistor, withoutResistor] = protocol.ReadWithCalibration(true);
    // A reading without a value keeps the previous correction and calibration flag, so a failed
    // recalibration leaves an earlier one in force.
    if (!HasValue(withResistor) || !HasValue(withoutResistor))
        return false;
    // Example: 2.150 with the resistor and 2.000 without gives 0.150 × 0.22 = 0.033, so a later
    // input of 2.010 is kept as 1.977.
    m_correction = (withResistor - withoutResistor) * CalibrationFactor;
    m_calibrated = true;
    return true;
}

std::optional<LiveSample> LiveSampler::cycle(DeviceProtocol &protocol) {
    if (protocol.ended())
        return std::nullopt;
    const double input = protocol.DeviceQueryNumber(QStringLiteral("mvv0"));
    if (protocol.ended())
        return std::nullopt;
    const double output = protocol.DeviceQueryNumber(QStringLiteral("mas"));
    if (protocol.ended())
        return std::nullopt;
    const double relays = protocol.DeviceQueryNumber(QStringLiteral("P2"));
    // Lost while the relays were asked: the loss is noted already, and no sample may follow it.
    if (!protocol.link().ComHandleValid())
        return std::nullopt;
    // m_inGap makes one mark per gap: it stays true through any number of empty cycles and is
    // cleared only by the next full one. No mark is added once the protocol has ended, but the gap
    // flag is still set.
    if (!HasValue(input) || !HasValue(output)) {
        if (!m_inGap && !protocol.ended())
            addMark(QString::fromUtf8(GapMark));
        m_inGap = true;
        return std::nullopt;
    }
    m_inGap = false;
    LiveSample sample;
    sample.time = m_clock ? m_clock() : QDateTime::currentDateTime();
    sample.input = m_strainGauge ? input - m_correction : input;
    sample.output = output;
    if (HasValue(relays))
        sample.relayBits = NearestInt(relays);
    m_samples.append(sample);
    return sample;
}

QString LiveSampler::inputText(double input) const {
    return m_strainGauge ? FormatFixed(input, 5, 3) + QLatin1String("mV/V")
                         : FormatFixed(input, 5, 2) + QLatin1String("mA");
}

QString LiveSampler::outputText(double output) {
    return FormatFixed(output, 5, 2) + QLatin1String("mA");
}

QByteArray LiveSampler::csv() const {
    // The unit in the label's cell, the number alone in its own, as in the data columns.
    const auto switchPoint = [](double value) {
        return HasValue(value) ? FormatFixed(value, 5, 2) : QString();
    };
    // The F.Nr as a text formula: a spreadsheet keeps its leading zeros.
    QStringList lines{
        QStringLiteral("Typ;") + m_type,
        QStringLiteral("F.Nr;=\"") + m_serialNumber + QLatin1Char('"'),
        QStringLiteral("SP1 (mA);") + switchPoint(m_switchPoint1),
        QStringLiteral("SP2 (mA);") + switchPoint(m_switchPoint2),
        QStringLiteral("Beginn;") +
            (m_samples.isEmpty() ? QString() : csvTime(m_samples.first().time)),
        QString(),
        QLatin1String(m_strainGauge ? CsvHeaderStrainGauge : CsvHeaderCurrent),
    };
    // mark is the index of the next unwritten mark and persists across calls. marksUpTo writes
    // every mark at or before the given time, so a mark stamped with a sample's time comes on the
    // line above it; an invalid time writes all that remain.
    qsizetype mark = 0;
    const auto marksUpTo = [&](const QDateTime &time) {
        for (; mark < m_marks.size() && (!time.isValid() || m_marks.at(mark).time <= time); ++mark)
            lines << csvTime(m_marks.at(mark).time) + QStringLiteral(";;;;;") +
                         m_marks.at(mark).text;
    };
    for (const LiveSample &sample : m_samples) {
        marksUpTo(sample.time);
        const QStringList cells{
            csvTime(sample.time),
            FormatFixed(sample.input, 5, m_strainGauge ? 3 : 2),
            FormatFixed(sample.output, 5, 2),
            relayCell(sample.relayBits, 1),
            relayCell(sample.relayBits, 2),
            QString(),
        };
        lines << cells.join(QLatin1Char(';'));
    }
    // Marks after the last sample, or all of them when there is no sample, close the file.
    marksUpTo(QDateTime());
    return TextFile::encode(lines);
}

QString LiveSampler::suggestedFileName() const {
    // Without samples the present time is used, so the suggested name can differ between calls.
    const QDateTime begin =
        m_samples.isEmpty() ? QDateTime::currentDateTime() : m_samples.first().time;
    return QString::fromUtf8(FileNamePattern)
        .arg(m_serialNumber.isEmpty() ? QString::fromUtf8(UnknownSerial) : m_serialNumber,
             begin.toString(QLatin1String(FileNameDate)));
}
