#pragma once

#include "core/history/historystore.h"

#include <QDialog>

class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTreeWidget;

// "Gerätehistorie": the devices the programs have talked to; a device's visits; for the chosen
// visit its setup as found and as left field by field and its events in the order they
// happened (each write with before and after, how far it came and its backup; reports with
// their files; read-outs with their values); the setups of two chosen visits compared; and one
// value over the visits, so that drift shows at a glance.
class TfHistory final : public QDialog {
    Q_OBJECT

public:
    explicit TfHistory(HistoryStore &store, QWidget *parent = nullptr);

    QTableWidget *GridDevices = nullptr;
    QTableWidget *GridVisits = nullptr;
    QTabWidget *PageControl = nullptr;
    QTableWidget *GridSetup = nullptr; // field, as found, as left, changed
    QTreeWidget *TreeEvents = nullptr; // time, event, details; a write's fields below it
    QPushButton *ButtonBackupFolder = nullptr;
    QComboBox *ComboBoxVisitA = nullptr;
    QComboBox *ComboBoxVisitB = nullptr;
    QTableWidget *GridDifferences = nullptr;
    QComboBox *ComboBoxValue = nullptr;
    QChartView *ChartDrift = nullptr;
    QLabel *StaticTextProblem = nullptr;

    // The points the chart draws: each visit's time (ms since the epoch) and value.
    QList<QPointF> driftPoints() const;
    // The backup of the chosen write event; empty when the chosen event has none.
    QString chosenBackup() const;

private:
    void showDevices();
    void showDevice(int row);
    void showVisit(int row);
    void showDifferences();
    void showDrift();
    const HistoryStore::Visit *visitAtRow(int row) const;

    HistoryStore &m_store;
    QList<HistoryStore::Visit> m_visits;
};
