#pragma once

#include "core/diag/servicerecordmodel.h"
#include "gui/widgets/deferredclose.h"

class DeviceConversation;
class HistoryStore;
class OperationRules;

#include <QDialog>

#include <functional>
#include <optional>

class QAction;
class QFileDialog;
class QMenuBar;
class QPlainTextEdit;
class QTimer;
class SetupTransfer;

// The status window: the device's full status report and a small terminal. Every character
// typed goes to the device; whatever the device sends back is appended to the last line.
class Tfstatus final : public QDialog {
    Q_OBJECT

public:
    // Asks for the name of the file to save the report in; empty when the user cancelled.
    using FileNameChooser = std::function<QString()>;

    Tfstatus(DeviceConversation &conversation, const SetupTransfer &transfer,
             QWidget *parent = nullptr);
    // The device history the service record takes the last visit from (none: no last visit).
    void setHistory(HistoryStore *history) { m_history = history; }

    // Asks for the service record's entries, given the last ones; nothing when cancelled.
    using RecordFormChooser =
        std::function<std::optional<ServiceRecordForm>(const ServiceRecordForm &)>;

    // Replaces the save dialog (tests).
    void setSaveFileNameChooser(FileNameChooser chooser);
    // Replaces the service record's form (tests).
    void setRecordFormChooser(RecordFormChooser chooser);
    // Replaces the question whether an existing record file is replaced (tests).
    void setReplaceConfirmer(std::function<bool(const QString &path)> confirmer);
    // The report's lines as the memo shows them.
    QStringList memoLines() const;
    bool isBuilding() const { return m_building; }
    // Still shown: a close asked for during a build waits for the build's safe stop.
    bool closePending() const { return m_close.isPending(); }

    // Controls
    QPlainTextEdit *Memo1 = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    QAction *Schlieen1 = nullptr;
    QAction *Speichernunter1 = nullptr;
    QAction *Aktualisieren1 = nullptr;
    // Made when the report is first saved.
    QFileDialog *SaveDialog1 = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;

    // Handlers
    void FormShow();
    void Timer1Timer();
    void Aktualisieren1Click();
    void Schlieen1Click();
    void Speichernunter1Click();
    void FormKeyPress(QChar key);
    void Timer2Timer();
    void FormClose();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

signals:
    // The report (as text) or the record (as PDF, with the result chosen in its form) was saved.
    void reportSaved(const QString &path, const QString &result);

private:
    void buildControls();
    void makeSaveDialog();
    void BuildStatusReport();
    void sendHeldKeys();
    void updateControls();
    void appendReceived(const QString &received);
    QString askSaveFileName();
    void takeReadingTime();
    bool confirmReplace(const QString &path);

    DeviceConversation &m_conversation;
    HistoryStore *m_history = nullptr;
    OperationRules *m_rules = nullptr;
    const SetupTransfer &m_transfer;
    FileNameChooser m_chooseFileName;
    RecordFormChooser m_chooseRecordForm;
    std::function<bool(const QString &path)> m_confirmReplace;
    // What the record states of the report: identity, time, model and the device's setup print
    // (its lines are the memo's when the record is made).
    ServiceRecordReport m_report;
    QDateTime m_suggestedFor; // the report whose name the save dialog was offered
    bool m_building = false;
    bool m_sendingKeys = false;
    DeferredClose m_close;
    QString m_heldKeys;
    bool m_receivedCr = false;
};
