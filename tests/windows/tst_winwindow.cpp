#include "core/setup/setupfile.h"
#include "core/system/datafolder.h"
#include "core/diag/servicerecordpdf.h"
#include "gui/diag/ustatus.h"
#include "gui/main/fmain1.h"
#include "setupstate.h"
#include "transcriptcommands.h"
#include "windowrig.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// The window program on Windows against the device simulator behind a COM port (under wine: a
// pseudo-terminal mapped as COM5 by scripts/windows/test-wine.sh, which names the port in
// VTK290_TEST_COM and the simulator's transcript in VTK290_TEST_TRANSCRIPT): "Verbinden" scans
// the system's COM1 … COM8 through the Win32 port driver, the read-out fills the window, the
// status report is saved as PDF and as text, and a setup write reaches the device with its
// backup under %APPDATA%\vtk290.
class TestWinWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void connectReadReportWrite();

private:
    QTemporaryDir m_appData;
};

void TestWinWindow::initTestCase() {
    if (qEnvironmentVariable("VTK290_TEST_COM").isEmpty())
        QSKIP("no device port (VTK290_TEST_COM)");
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    qputenv("APPDATA", QDir::toNativeSeparators(m_appData.path()).toLocal8Bit());
}

void TestWinWindow::connectReadReportWrite() {
    const QString com = qEnvironmentVariable("VTK290_TEST_COM");
    const auto rig = WindowRig::make({});
    Tform1 *form = rig->form();
    form->show();
    form->BitBtnVerbinden->click();
    QVERIFY(form->conversation().isConnected());
    QCOMPARE(form->statusPanelText(0), QStringLiteral("Verbunden mit KT 290 an ") + com);
    QCOMPARE(form->StaticTextFnr->text(), QStringLiteral("2901"));
    QVERIFY(!form->StaticTextTyp->text().isEmpty());
    QVERIFY(!form->StaticTextMv->text().isEmpty());
    // A picture of the connected window, when asked for (docs/screenshots/windows-main.png).
    if (const QString shot = qEnvironmentVariable("VTK290_TEST_SHOT"); !shot.isEmpty())
        QVERIFY(form->grab().save(shot));

    // The status report, saved as PDF and as text (Windows-1252, CR LF).
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("bericht.pdf"));
    const QString txt = dir.filePath(QStringLiteral("bericht.txt"));
    Tfstatus *status = rig->windows.fstatus;
    status->setRecordFormChooser([](const ServiceRecordForm &) {
        ServiceRecordForm entries;
        entries.customer = QStringLiteral("Müller Anlagenbau");
        entries.technician = QStringLiteral("Jörg Weiß");
        return std::optional<ServiceRecordForm>(entries);
    });
    QTimer saver;
    connect(&saver, &QTimer::timeout, status, [&] {
        if (status->isBuilding() || !status->memoLines().contains("--- KT290 Status Ende ---"))
            return;
        saver.stop();
        status->setSaveFileNameChooser([&] { return pdf; });
        status->Speichernunter1Click();
        status->setSaveFileNameChooser([&] { return txt; });
        status->Speichernunter1Click();
        status->Schlieen1->trigger();
    });
    saver.start(100);
    QTimer::singleShot(90000, status, &QDialog::reject); // never hang the test run
    MessageBoxCatcher boxes;
    form->Status1Click();
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
    QFile record(pdf);
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QByteArray recordBytes = record.readAll();
    QVERIFY(recordBytes.startsWith("%PDF"));
    QVERIFY2(recordBytes.size() > 5000, qPrintable(QString::number(recordBytes.size())));
    QFile text(txt);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QByteArray textBytes = text.readAll();
    QVERIFY(textBytes.startsWith("--- KT290 Status Anfang ---\r\n"));
    QCOMPARE(textBytes.count("\r\n"), textBytes.count('\n'));
    QVERIFY(textBytes.contains("Pr\xFC"
                               "fsumme"));

    // A setup write: the device's setup read, one hysteresis changed, written with its backup.
    form->BitBtnUpload->click();
    setupstate::setSwitchPoints(*rig->windows.setup, true, true, 2.0, 0.0, false);
    MessageBoxCatcher answers(50);
    answers.answerWith(QMessageBox::Ok);
    form->BitBtnDownload->click();
    QVERIFY2(TranscriptCommands().contains(QStringLiteral("al1hy 2.0")), qPrintable(TranscriptCommands().join(u',')));
    QCOMPARE(TranscriptCommands().filter(QStringLiteral("swr1")).size(), 1);
    QCOMPARE(form->conversation().isConnected(), true);
    const QDir backups(DataFolder() + QStringLiteral("/backups"));
    QVERIFY2(DataFolder().startsWith(m_appData.path()), qPrintable(DataFolder()));
    const QStringList saved = backups.entryList({QStringLiteral("KT290-2901-*.txt")}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    const SetupFile::Loaded backup = SetupFile::load(backups.filePath(saved.first()));
    QCOMPARE(backup.error, QString());
    QVERIFY2(backup.text.contains(QStringLiteral("\r\n")), qPrintable(backup.text));
}

QTEST_MAIN(TestWinWindow)
#include "tst_winwindow.moc"
