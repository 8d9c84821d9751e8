#include "core/system/datafolder.h"
#include "gui/main/fmain1.h"
#include "gui/main/sessionend.h"
#include "setupstate.h"
#include "transcriptcommands.h"
#include "windowrig.h"

#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <windows.h>

// The end of the Windows session while the window program works, on the `windows` platform
// (under wine: on a virtual X display, scripts/windows/test-wine.sh): Windows asks each top-level
// window with WM_QUERYENDSESSION whether the session may end, then tells it with WM_ENDSESSION.
// The messages come from another thread, as the system's come from another process. The device
// is the simulator behind VTK290_TEST_COM, its transcript in VTK290_TEST_TRANSCRIPT.
class TestWinSessionEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void logoff_data();
    void logoff();

private:
    QTemporaryDir m_appData;
};

void TestWinSessionEnd::initTestCase() {
    if (qEnvironmentVariable("VTK290_TEST_COM").isEmpty())
        QSKIP("no device port (VTK290_TEST_COM)");
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        QSKIP("the session's end comes only to the windows platform's windows");
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    qputenv("APPDATA", QDir::toNativeSeparators(m_appData.path()).toLocal8Bit());
}

void TestWinSessionEnd::logoff_data() {
    QTest::addColumn<bool>("writing");
    // A setup write has begun: the answer is no until the write is finished through "swr1"; then
    // the window closes by itself.
    QTest::newRow("setup write") << true;
    // Nothing runs: the session may end, and the window closes at once. Last: the session ends
    // for good (Qt quits the application, as the system then ends the process).
    QTest::newRow("connected, idle") << false;
}

void TestWinSessionEnd::logoff() {
    QFETCH(bool, writing);
    const auto rig = WindowRig::make({});
    // Every box the window shows is answered (the write's question with Ok).
    MessageBoxCatcher answers(50);
    answers.answerWith(QMessageBox::Ok);
    Tform1 *form = rig->form();
    WatchSessionEnd(*form);
    form->show();
    form->BitBtnVerbinden->click();
    QVERIFY(form->conversation().isConnected());
    const HWND window = reinterpret_cast<HWND>(form->winId());
    const qsizetype before = TranscriptCommands().size();
    QVERIFY2(before > 0, "the device's transcript is not read");

    // The system's two messages, sent once the trigger is seen; what the window answered, and the
    // device's commands when it did.
    std::atomic<bool> answered{false};
    LRESULT answer = -1;
    DWORD_PTR queried = 0;
    QStringList atAnswer;
    std::thread system;
    // Joined on every way out (each message waits at most 20 s).
    const auto joiner = qScopeGuard([&] {
        if (system.joinable())
            system.join();
    });
    const auto endSession = [&] {
        system = std::thread([&] {
            const LRESULT sent =
                SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, 20000, &queried);
            answer = sent ? LRESULT(queried) : -1;
            atAnswer = TranscriptCommands();
            SendMessageTimeoutW(window, WM_ENDSESSION, queried ? TRUE : FALSE, ENDSESSION_LOGOFF,
                                SMTO_NORMAL, 20000, nullptr);
            answered = true;
        });
    };

    if (!writing) {
        endSession();
    } else {
        form->BitBtnUpload->click();
        setupstate::setSwitchPoints(*rig->windows.setup, true, true, 2.0, 0.0, false);
        // In the middle of the write: once the device has had the first hysteresis.
        QTimer trigger;
        connect(&trigger, &QTimer::timeout, this, [&] {
            if (!TranscriptCommands().mid(before).contains(QStringLiteral("al1hy 2.0")))
                return;
            trigger.stop();
            endSession();
        });
        trigger.start(20);
        form->BitBtnDownload->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
    // The window closes by itself (the program's end), once the device is left safe.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 60000);
    const QStringList sent = TranscriptCommands().mid(before);
    if (!writing) {
        QVERIFY2(answer != 0 && answer != -1, qPrintable(QString::number(answer)));
        QCOMPARE(sent, QStringList());
        return;
    }
    QCOMPARE(answer, LRESULT(0));
    QVERIFY2(!atAnswer.mid(before).contains(QStringLiteral("swr1")),
             qPrintable(atAnswer.mid(before).join(u',')));
    QCOMPARE(sent.last(), QStringLiteral("swr1"));
    QCOMPARE(sent.filter(QStringLiteral("swr1")).size(), 1);
    const QDir backups(DataFolder() + QStringLiteral("/backups"));
    QVERIFY2(DataFolder().startsWith(m_appData.path()), qPrintable(DataFolder()));
    QCOMPARE(backups.entryList({QStringLiteral("KT290-2901-*.txt")}, QDir::Files).size(), 1);
}

QTEST_MAIN(TestWinSessionEnd)
#include "tst_winsessionend.moc"
