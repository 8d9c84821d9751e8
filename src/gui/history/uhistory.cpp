/*
 * Browses a HistoryStore of devices and their visits. Choosing a device row loads that device's
 * visits into m_visits, which keeps them oldest first while visitAtRow shows them newest first.
 * That load fills the visit grid and both comparison combos, then refreshes the three tabs. The
 * visit tab lists the setup as found next to the setup as left, plus the visit's events; setup
 * writes expand into their backup and the fields they changed, and a button opens the folder of
 * the chosen write's backup. The comparison tab lists the differences between two visits' setups
 * as left. The drift tab plots one read-out value against each visit's begin time.
 */
#include "gui/history/uhistory.h"

#include "core/setup/setupfields.h"

#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QValueAxis>

#include <cmath>

namespace {

constexpr const char *Title = "Gerätehistorie";
constexpr const char *DeviceColumns[] = {"F.Nr", "Typ", "zuletzt gesehen", "Besuche"};
constexpr const char *VisitColumns[] = {"Beginn",  "Ende",    "Schnittstelle",
                                        "Eingang", "Ausgang", "Ereignisse"};
// The fourth column only marks changed rows.
constexpr const char *SetupColumns[] = {"Feld", "vorgefunden", "hinterlassen", ""};
constexpr const char *EventColumns[] = {"Zeit", "Ereignis", "Einzelheiten"};
constexpr const char *DifferenceColumns[] = {"Feld", "Besuch A", "Besuch B"};
constexpr const char *NoDifference = "Das Setup ist bei beiden Besuchen gleich.";
constexpr const char *NoSetup = "(kein Setup bekannt)";
constexpr const char *Changed = "geändert";
constexpr const char *Unknown = "unbekannt";
constexpr const char *Complete = "vollständig";
constexpr const char *CutOff = "nach %1 von %2 Befehlen unterbrochen";
constexpr const char *NotStored = "alle %1 Befehle gesendet, nicht gespeichert";
constexpr const char *ReadBackDiffers = "zurückgelesen anders: %1";
constexpr const char *Backup = "Sicherung";
constexpr const char *NoBackup = "ohne Sicherung";
constexpr const char *During = "während: %1";
// Role on a setupWrite event's top-level item that holds its backup path; chosenBackup reads it
// back.
constexpr int BackupRole = Qt::UserRole + 1;

// The values the chart can follow: the read-out's key, the name shown, its unit (none: the
// input's unit), the decimals shown.
struct ValueInfo {
    const char *key;
    const char *name;
    const char *unit;
};
// Order matches ComboBoxValue's items, because the constructor adds them in this order;
// driftPoints and showDrift index this table with the combo's current index.
constexpr ValueInfo Values[] = {
    {"input", "Eingang", nullptr},
    {"output", "Ausgang", "mA"},
    {"sp1", "SP1", "mA"},
    {"sp2", "SP2", "mA"},
};

// What a lost connection interrupted, by the operation's key.
constexpr const char *Operations[][2] = {
    {"None", "zwischen zwei Abfragen"}, {"Scan", "Suchen"},
    {"Readout", "Auslesen"},            {"SetupRead", "Setup lesen"},
    {"SetupWrite", "Setup schreiben"},  {"StatusReport", "Statusbericht"},
    {"Log", "Logfile"},                 {"Simulation", "Simulation"},
    {"Terminal", "Terminal"},           {"Live", "Live-Anzeige"},
};

QString text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Built once on first use and shared by all formatting in this file.
const QLocale &german() {
    static const QLocale locale(QLocale::German);
    return locale;
}

// An invalid time is shown as a dash; valid times are shown in local time.
QString timeText(const QDateTime &time) {
    return time.isValid() ? german().toString(time.toLocalTime(),
                                              QStringLiteral("dd.MM.yyyy HH:mm"))
                          : QStringLiteral("–");
}

// A missing or non-numeric value is shown as a dash; the unit follows without a space, so 4.2 with
// 2 decimals and "mA" gives "4,20mA".
QString numberText(const QJsonValue &value, int decimals, const QString &unit) {
    if (!value.isDouble())
        return QStringLiteral("–");
    return german().toString(value.toDouble(), 'f', decimals) + unit;
}

// mV/V inputs get 3 decimals and all other units 2; for example 1.5 mV/V gives "1,500mV/V".
QString inputText(const QJsonObject &readout) {
    const QString unit = readout.value(QLatin1String("inputUnit")).toString();
    return numberText(readout.value(QLatin1String("input")),
                      unit == QLatin1String("mV/V") ? 3 : 2, unit);
}

// An unknown key is returned unchanged.
QString operationName(const QString &key) {
    for (const auto &[operation, name] : Operations) {
        if (key == QLatin1String(operation))
            return text(name);
    }
    return key;
}

// The fields a write changed, named and shown as the dialogs show them.
QList<SetupDifference> writeChanges(const QJsonObject &data) {
    const QJsonObject before = data.value(QLatin1String("before")).toObject();
    const QJsonObject after = data.value(QLatin1String("after")).toObject();
    return SetupDifferences(SetupFieldsFromValues(before), SetupFieldsFromValues(after),
                            SetupValuesStrainGauge(after));
}

// What one event says beyond its name.
QString eventDetails(const HistoryStore::Event &event) {
    const QJsonObject &data = event.data;
    const QString kind = event.kind;
    if (kind == QLatin1String("readout"))
        return QStringLiteral("Eingang %1, Ausgang %2, SP1 %3, SP2 %4")
            .arg(inputText(data), numberText(data.value(QLatin1String("output")), 2, "mA"),
                 numberText(data.value(QLatin1String("sp1")), 2, "mA"),
                 numberText(data.value(QLatin1String("sp2")), 2, "mA"));
    if (kind == QLatin1String("setupWrite")) {
        const int sent = data.value(QLatin1String("sent")).toInt();
        const int total = data.value(QLatin1String("total")).toInt();
        // When not stored: fewer sent than total means cut off, so 12 of 40 gives the interrupted
        // text; otherwise all were sent without storing. Only stored writes count as complete.
        QString said = !data.value(QLatin1String("stored")).toBool()
                           ? (sent < total ? text(CutOff).arg(sent).arg(total)
                                           : text(NotStored).arg(total))
                           : text(Complete);
        QStringList differing;
        for (const QJsonValue &key : data.value(QLatin1String("readBackDifferences")).toArray())
            differing << key.toString();
        if (!differing.isEmpty())
            said += QStringLiteral("; ") + text(ReadBackDiffers).arg(differing.join(", "));
        // Writes without a backup path get the no-backup note appended.
        return data.value(QLatin1String("backup")).toString().isEmpty()
                   ? said + QStringLiteral("; ") + text(NoBackup)
                   : said;
    }
    if (kind == QLatin1String("report") || kind == QLatin1String("record") ||
        kind == QLatin1String("backup")) {
        const QString result = data.value(QLatin1String("result")).toString();
        // The result is added in parentheses only when it is present.
        return data.value(QLatin1String("path")).toString() +
               (result.isEmpty() ? QString() : QStringLiteral(" (") + result + QLatin1Char(')'));
    }
    if (kind == QLatin1String("lost"))
        return text(During).arg(operationName(data.value(QLatin1String("operation")).toString()));
    if (kind == QLatin1String("interrupted"))
        return data.value(QLatin1String("state")).toString();
    return {};
}

QTableWidget *makeGrid(const char *name, QStringList headers, QWidget *parent) {
    // Starts with no rows; callers set the row count before filling.
    auto *grid = new QTableWidget(0, int(headers.size()), parent);
    grid->setObjectName(QLatin1String(name));
    grid->setHorizontalHeaderLabels(headers);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    grid->setWordWrap(false);
    // Every column as wide as its widest text; the grid scrolls sideways rather than cut one.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid->setTextElideMode(Qt::ElideNone);
    return grid;
}

// Turns a fixed array of UTF-8 names into header labels, keeping their order.
template <std::size_t N> QStringList labels(const char *const (&names)[N]) {
    QStringList list;
    for (const char *name : names)
        list << text(name);
    return list;
}

// Only the given cells get items, so a one-cell row leaves the later columns empty.
void setRow(QTableWidget *grid, int row, const QStringList &cells) {
    for (int column = 0; column < cells.size(); ++column)
        grid->setItem(row, column, new QTableWidgetItem(cells[column]));
}

} // namespace

TfHistory::TfHistory(HistoryStore &store, QWidget *parent)
    : QDialog(parent)
    , m_store(store) {
    setObjectName(QStringLiteral("fhistory"));
    setWindowTitle(text(Title));
    resize(1400, 860);

    GridDevices = makeGrid("GridDevices", labels(DeviceColumns), this);
    GridVisits = makeGrid("GridVisits", labels(VisitColumns), this);
    GridSetup = makeGrid("GridSetup", labels(SetupColumns), this);
    GridDifferences = makeGrid("GridDifferences", labels(DifferenceColumns), this);
    TreeEvents = new QTreeWidget(this);
    TreeEvents->setObjectName(QStringLiteral("TreeEvents"));
    TreeEvents->setHeaderLabels(labels(EventColumns));
    TreeEvents->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeEvents->header()->setStretchLastSection(false);
    TreeEvents->setTextElideMode(Qt::ElideNone);
    ButtonBackupFolder = new QPushButton(QStringLiteral("Ordner der Sicherung öffnen"), this);
    ButtonBackupFolder->setObjectName(QStringLiteral("ButtonBackupFolder"));
    ButtonBackupFolder->setEnabled(false);
    ComboBoxVisitA = new QComboBox(this);
    ComboBoxVisitA->setObjectName(QStringLiteral("ComboBoxVisitA"));
    ComboBoxVisitB = new QComboBox(this);
    ComboBoxVisitB->setObjectName(QStringLiteral("ComboBoxVisitB"));
    ComboBoxValue = new QComboBox(this);
    ComboBoxValue->setObjectName(QStringLiteral("ComboBoxValue"));
    // Same order as Values, so the combo index selects the Values entry.
    for (const ValueInfo &value : Values)
        ComboBoxValue->addItem(text(value.name));
    ChartDrift = new QChartView(new QChart(), this);
    ChartDrift->setObjectName(QStringLiteral("ChartDrift"));
    ChartDrift->setRenderHint(QPainter::Antialiasing);
    ChartDrift->chart()->legend()->hide();
    // Axis numbers use the German decimal comma.
    ChartDrift->chart()->setLocalizeNumbers(true);
    ChartDrift->chart()->setLocale(german());
    StaticTextProblem = new QLabel(this);
    StaticTextProblem->setObjectName(QStringLiteral("StaticTextProblem"));
    StaticTextProblem->setWordWrap(true);

    auto *devices = new QGroupBox(QStringLiteral("Geräte"), this);
    (new QVBoxLayout(devices))->addWidget(GridDevices);
    // As wide as the list's columns, the rest for the visits.
    devices->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *visits = new QGroupBox(QStringLiteral("Besuche"), this);
    (new QVBoxLayout(visits))->addWidget(GridVisits);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto *visitPage = new QWidget(PageControl);
    auto *visitLayout = new QVBoxLayout(visitPage);
    auto *setupBox = new QGroupBox(QStringLiteral("Setup wie vorgefunden und hinterlassen"),
                                   visitPage);
    (new QVBoxLayout(setupBox))->addWidget(GridSetup);
    auto *eventBox = new QGroupBox(QStringLiteral("Ereignisse"), visitPage);
    auto *eventLayout = new QVBoxLayout(eventBox);
    eventLayout->addWidget(TreeEvents);
    auto *buttonRow = new QHBoxLayout();
    buttonRow->addStretch();
    buttonRow->addWidget(ButtonBackupFolder);
    eventLayout->addLayout(buttonRow);
    visitLayout->addWidget(setupBox);
    visitLayout->addWidget(eventBox, 1);
    PageControl->addTab(visitPage, QStringLiteral("Besuch"));

    auto *comparePage = new QWidget(PageControl);
    auto *compareLayout = new QGridLayout(comparePage);
    compareLayout->addWidget(new QLabel(QStringLiteral("Besuch A:"), comparePage), 0, 0);
    compareLayout->addWidget(ComboBoxVisitA, 0, 1);
    compareLayout->addWidget(new QLabel(QStringLiteral("Besuch B:"), comparePage), 1, 0);
    compareLayout->addWidget(ComboBoxVisitB, 1, 1);
    compareLayout->addWidget(GridDifferences, 2, 0, 1, 2);
    compareLayout->setColumnStretch(1, 1);
    PageControl->addTab(comparePage, QStringLiteral("Besuche vergleichen"));

    auto *driftPage = new QWidget(PageControl);
    auto *driftLayout = new QVBoxLayout(driftPage);
    auto *valueRow = new QHBoxLayout();
    valueRow->addWidget(new QLabel(QStringLiteral("Wert:"), driftPage));
    valueRow->addWidget(ComboBoxValue);
    valueRow->addStretch();
    driftLayout->addLayout(valueRow);
    driftLayout->addWidget(ChartDrift);
    PageControl->addTab(driftPage, QStringLiteral("Verlauf über die Besuche"));

    auto *right = new QSplitter(Qt::Vertical, this);
    right->addWidget(visits);
    right->addWidget(PageControl);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 1);
    auto *layout = new QGridLayout(this);
    layout->addWidget(devices, 0, 0);
    layout->addWidget(right, 0, 1);
    layout->addWidget(StaticTextProblem, 1, 0, 1, 2);
    layout->setColumnStretch(1, 1);

    // Only the new current row is used; -1 clears the dependent views.
    connect(GridDevices, &QTableWidget::currentCellChanged, this,
            [this](int row) { showDevice(row); });
    connect(GridVisits, &QTableWidget::currentCellChanged, this,
            [this](int row) { showVisit(row); });
    connect(TreeEvents, &QTreeWidget::currentItemChanged, this,
            [this] { ButtonBackupFolder->setEnabled(!chosenBackup().isEmpty()); });
    connect(ButtonBackupFolder, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(chosenBackup()).absolutePath()));
    });
    connect(ComboBoxVisitA, &QComboBox::currentIndexChanged, this, &TfHistory::showDifferences);
    connect(ComboBoxVisitB, &QComboBox::currentIndexChanged, this, &TfHistory::showDifferences);
    connect(ComboBoxValue, &QComboBox::currentIndexChanged, this, &TfHistory::showDrift);
    // Runs after the connections, so selecting the first device here reaches showDevice; with no
    // devices the other views stay empty.
    showDevices();
}

void TfHistory::showDevices() {
    const QList<HistoryStore::Device> devices = m_store.devices();
    GridDevices->setRowCount(int(devices.size()));
    for (int row = 0; row < devices.size(); ++row) {
        const HistoryStore::Device &device = devices[row];
        // A known serial number is padded to four digits, so 42 shows as "0042".
        setRow(GridDevices, row,
               {device.serialNumber
                    ? QString::number(*device.serialNumber).rightJustified(4, QLatin1Char('0'))
                    : text(Unknown),
                device.typeText.isEmpty() ? text(Unknown) : device.typeText,
                timeText(device.lastSeen), QString::number(device.visits)});
        // The store's device id is kept on column 0 for showDevice to read.
        GridDevices->item(row, 0)->setData(Qt::UserRole, device.id);
    }
    // Every column whole, with room for a scroll bar.
    GridDevices->resizeColumnsToContents();
    GridDevices->horizontalHeader()->setStretchLastSection(false);
    GridDevices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Width is the columns' total plus both frames, a scroll bar's width and 4 pixels, so a
    // vertical scroll bar never covers a column.
    GridDevices->setFixedWidth(GridDevices->horizontalHeader()->length() +
                               2 * GridDevices->frameWidth() +
                               GridDevices->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
    StaticTextProblem->setText(m_store.problem());
    StaticTextProblem->setVisible(!m_store.problem().isEmpty());
    if (!devices.isEmpty())
        GridDevices->setCurrentCell(0, 0);
}

const HistoryStore::Visit *TfHistory::visitAtRow(int row) const {
    // The newest first in the table.
    return row >= 0 && row < m_visits.size() ? &m_visits[m_visits.size() - 1 - row] : nullptr;
}

void TfHistory::showDevice(int row) {
    const QTableWidgetItem *device = row >= 0 ? GridDevices->item(row, 0) : nullptr;
    m_visits = device ? m_store.visits(device->data(Qt::UserRole).toLongLong())
                      : QList<HistoryStore::Visit>();
    // Signals are blocked while the grid and combos are refilled, so handlers never see half-built
    // lists; the views are refreshed explicitly at the end instead.
    const QSignalBlocker blockVisits(GridVisits);
    const QSignalBlocker blockA(ComboBoxVisitA);
    const QSignalBlocker blockB(ComboBoxVisitB);
    GridVisits->setRowCount(int(m_visits.size()));
    ComboBoxVisitA->clear();
    ComboBoxVisitB->clear();
    for (int i = 0; i < m_visits.size(); ++i) {
        const HistoryStore::Visit &visit = *visitAtRow(i);
        const QJsonObject readout = visit.lastReadout();
        QStringList events;
        for (const HistoryStore::Event &event : visit.events) {
            // Repeated neighbouring names collapse into one, so readout, readout, setupWrite lists
            // two names.
            const QString shown = HistoryStore::eventName(event.kind);
            if (events.isEmpty() || events.last() != shown)
                events << shown;
        }
        setRow(GridVisits, i,
               {timeText(visit.begun), timeText(visit.ended),
                visit.port.isEmpty() ? QStringLiteral("–") : visit.port, inputText(readout),
                numberText(readout.value(QLatin1String("output")), 2, QStringLiteral("mA")),
                events.join(QStringLiteral(", "))});
        ComboBoxVisitA->addItem(timeText(visit.begun));
        ComboBoxVisitB->addItem(timeText(visit.begun));
    }
    // The last visit against the one before it.
    ComboBoxVisitA->setCurrentIndex(m_visits.size() > 1 ? 1 : 0);
    ComboBoxVisitB->setCurrentIndex(0);
    // With signals blocked this does not call showVisit, hence the explicit call; with no visits
    // the row is -1 and the page is cleared.
    GridVisits->setCurrentCell(m_visits.isEmpty() ? -1 : 0, 0);
    showVisit(GridVisits->currentRow());
    showDifferences();
    showDrift();
}

// The chosen visit: its setup as found and as left, and its events in the order they happened.
void TfHistory::showVisit(int row) {
    // Cleared first, so a missing visit leaves an empty page.
    GridSetup->setRowCount(0);
    TreeEvents->clear();
    ButtonBackupFolder->setEnabled(false);
    const HistoryStore::Visit *visit = visitAtRow(row);
    if (!visit)
        return;
    const auto found = visit->setupAsFound();
    const auto left = visit->setupAsLeft();
    if (found || left) {
        // Strain gauge applies when either setup says so.
        const bool strainGauge = (found ? found->strainGauge : false) ||
                                 (left ? left->strainGauge : false);
        // Each field as found and as left, matched by its key.
        const QList<SetupComparison> rows = CompareSetups(found ? &found->fields : nullptr,
                                                          left ? &left->fields : nullptr,
                                                          strainGauge);
        GridSetup->setRowCount(int(rows.size()));
        for (int i = 0; i < rows.size(); ++i) {
            const SetupComparison &row = rows.at(i);
            const QString from = row.from.value_or(text(NoSetup));
            const QString to = row.to.value_or(text(NoSetup));
            const bool changed = row.changed();
            setRow(GridSetup, i, {row.field, from, to, changed ? text(Changed) : QString()});
            if (changed) {
                // All four cells of a changed row are made bold.
                for (int column = 0; column < 4; ++column) {
                    QFont font = GridSetup->item(i, column)->font();
                    font.setBold(true);
                    GridSetup->item(i, column)->setFont(font);
                }
            }
        }
    } else {
        // With no setup on either side, a single row says so.
        GridSetup->setRowCount(1);
        setRow(GridSetup, 0, {text(NoSetup)});
    }
    // Every row at once, nothing to scroll.
    GridSetup->setFixedHeight(GridSetup->horizontalHeader()->height() +
                              GridSetup->verticalHeader()->length() +
                              2 * GridSetup->frameWidth() + 2);
    for (const HistoryStore::Event &event : visit->events) {
        auto *item = new QTreeWidgetItem(
            TreeEvents, {german().toString(event.at.toLocalTime(), QStringLiteral("HH:mm:ss")),
                         HistoryStore::eventName(event.kind), eventDetails(event)});
        // Only setupWrite events get a backup role and child lines.
        if (event.kind != QLatin1String("setupWrite"))
            continue;
        const QString backup = event.data.value(QLatin1String("backup")).toString();
        // Stored even when empty, so chosenBackup returns empty for writes without a backup.
        item->setData(0, BackupRole, backup);
        if (!backup.isEmpty())
            new QTreeWidgetItem(item, {QString(), text(Backup), backup});
        // Before and after, each field the write changed.
        for (const SetupDifference &change : writeChanges(event.data))
            new QTreeWidgetItem(item, {QString(), change.field,
                                       change.from + QStringLiteral(" → ") + change.to});
        item->setExpanded(true);
    }
}

// Climbs to the top-level item, so choosing a child line finds its write's backup too.
QString TfHistory::chosenBackup() const {
    const QTreeWidgetItem *item = TreeEvents->currentItem();
    while (item && item->parent())
        item = item->parent();
    return item ? item->data(0, BackupRole).toString() : QString();
}

void TfHistory::showDifferences() {
    GridDifferences->setRowCount(0);
    // Clears the span left from an earlier no-difference result, which would otherwise cover the
    // first row.
    GridDifferences->clearSpans();
    // Combo indexes are table rows, so visitAtRow maps them the same way as the grid.
    const HistoryStore::Visit *a = visitAtRow(ComboBoxVisitA->currentIndex());
    const HistoryStore::Visit *b = visitAtRow(ComboBoxVisitB->currentIndex());
    if (!a || !b)
        return;
    const auto setupA = a->setupAsLeft();
    const auto setupB = b->setupAsLeft();
    // If either side lacks a setup as left, one row marks the side or sides without one.
    if (!setupA || !setupB) {
        GridDifferences->setRowCount(1);
        setRow(GridDifferences, 0,
               {text(NoSetup), setupA ? QString() : text(NoSetup),
                setupB ? QString() : text(NoSetup)});
        return;
    }
    const QList<SetupDifference> differences = SetupDifferences(
        setupA->fields, setupB->fields, setupA->strainGauge || setupB->strainGauge);
    // At least one row, so the no-difference text has a place; it then spans all three columns.
    GridDifferences->setRowCount(int(std::max<qsizetype>(differences.size(), 1)));
    for (int row = 0; row < differences.size(); ++row)
        setRow(GridDifferences, row,
               {differences[row].field, differences[row].from, differences[row].to});
    if (differences.isEmpty()) {
        GridDifferences->setSpan(0, 0, 1, 3);
        setRow(GridDifferences, 0, {text(NoDifference)});
    }
}

// Each point is x = the visit's begin time in milliseconds since the epoch and y = the chosen
// value from its last read-out; visits without a number are skipped, and points stay oldest first.
QList<QPointF> TfHistory::driftPoints() const {
    QList<QPointF> points;
    const int chosen = ComboBoxValue->currentIndex();
    if (chosen < 0)
        return points;
    for (const HistoryStore::Visit &visit : m_visits) {
        const QJsonValue value = visit.lastReadout().value(QLatin1String(Values[chosen].key));
        if (value.isDouble())
            points << QPointF(qreal(visit.begun.toMSecsSinceEpoch()), value.toDouble());
    }
    return points;
}

void TfHistory::showDrift() {
    QChart *chart = ChartDrift->chart();
    // The chart deletes its removed series; axes must be deleted separately.
    chart->removeAllSeries();
    // A removed axis is the caller's again.
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    const QList<QPointF> points = driftPoints();
    auto *line = new QLineSeries(chart);
    auto *dots = new QScatterSeries(chart);
    dots->setMarkerSize(8);
    line->append(points);
    dots->append(points);
    chart->addSeries(line);
    chart->addSeries(dots);
    auto *time = new QDateTimeAxis(chart);
    auto *values = new QValueAxis(chart);
    // A current index of -1 falls back to the first value.
    const ValueInfo &info = Values[std::max(0, ComboBoxValue->currentIndex())];
    QString unit = info.unit ? text(info.unit) : QString();
    // The input's unit is taken from the newest visit's last read-out.
    if (!info.unit && !m_visits.isEmpty())
        unit = m_visits.last().lastReadout().value(QLatin1String("inputUnit")).toString();
    values->setTitleText(text(info.name) +
                         (unit.isEmpty() ? QString() : QStringLiteral(" in ") + unit));
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    for (QAbstractSeries *series : chart->series()) {
        series->attachAxis(time);
        series->attachAxis(values);
    }
    // With no points the axes keep their default ranges.
    if (points.isEmpty())
        return;
    double low = points.first().y();
    double high = low;
    qint64 first = qint64(points.first().x());
    qint64 last = first;
    for (const QPointF &point : points) {
        low = std::min(low, point.y());
        high = std::max(high, point.y());
        first = std::min(first, qint64(point.x()));
        last = std::max(last, qint64(point.x()));
    }
    // Round tick values, with as many decimals as their step needs.
    const double margin = std::max((high - low) * 0.15, std::abs(high) * 0.01 + 0.01);
    values->setRange(low - margin, high + margin);
    values->setTickCount(5);
    values->applyNiceNumbers();
    // Computed after applyNiceNumbers, which may change both range and tick count; decimals =
    // ceil(-log10(step)) clamped to 0..4, so a step of 0.02 gives 2 and a step of 5 gives 0.
    const double step = (values->max() - values->min()) / std::max(1, values->tickCount() - 1);
    const int decimals = std::clamp(int(std::ceil(-std::log10(step))), 0, 4);
    values->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    // Dates that fit: the day where the visits lie within a year, else month and year.
    const qint64 span = std::max<qint64>((last - first) / 10, 12 * 3600 * 1000);
    const qint64 day = 24 * 3600 * 1000LL;
    time->setFormat(last - first <= 365 * day ? QStringLiteral("dd.MM.yy")
                                              : QStringLiteral("MM.yyyy"));
    time->setTickCount(4);
    time->setRange(QDateTime::fromMSecsSinceEpoch(first - span),
                   QDateTime::fromMSecsSinceEpoch(last + span));
}
