#include "cli/terminal.h"
#include "core/link/portnames.h"
#include "core/link/ucom.h"
#include "core/link/win32serialportio.h"
#include "core/system/datafolder.h"
#include "core/system/instancemark.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// What only the Windows programs have: the COM ports through the Win32 calls, the named mutex
// of the second-copy question, the data folder and the command line's console. (The console's
// Ctrl+C is checked on the real programs by scripts/windows/test-wine.sh.) The port
// tests need the device simulator on a COM port: VTK290_TEST_COM names it ("COM5") and
// VTK290_TEST_TRANSCRIPT the simulator's transcript file, as scripts/windows/test-wine.sh sets
// them.
class TestWindows : public QObject {
    Q_OBJECT

private slots:
    void portNames_data();
    void portNames();
    void systemOrderIsComN();
    void lineConfigured();
    void charactersArrivePaced();
    void answerArrivesWhole();
    void portFailures_data();
    void portFailures();
    void secondCopyFindsTheMutex();
    void dataFolderUnderAppData();
    void consoleShowsUmlauts();

private:
    // The simulator's COM port; the test is skipped without one.
    QString devicePort() const;
    // The simulator's transcript lines of one kind ("BYTE", "CMD"), without the first `skip`.
    QList<QPair<double, QString>> transcript(const QString &kind, qsizetype skip = 0) const;
};

namespace {
// Under wine, whose ntdll names its version.
bool isWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
} // namespace

QString TestWindows::devicePort() const {
    return qEnvironmentVariable("VTK290_TEST_COM");
}

QList<QPair<double, QString>> TestWindows::transcript(const QString &kind, qsizetype skip) const {
    QFile file(qEnvironmentVariable("VTK290_TEST_TRANSCRIPT"));
    QList<QPair<double, QString>> events;
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() >= 3 && parts.at(1) == kind.toLatin1())
            events.append({parts.at(0).toDouble(),
                           QString::fromLatin1(line.trimmed().mid(parts.at(0).size() +
                                                                  parts.at(1).size() + 2))});
    }
    return events.mid(skip);
}

void TestWindows::portNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");
    QTest::newRow("COM5") << "COM5" << "\\\\.\\COM5";
    QTest::newRow("lower case") << "com3" << "\\\\.\\COM3";
    QTest::newRow("two digits") << "COM12" << "\\\\.\\COM12";
    QTest::newRow("device path stays") << "\\\\.\\COM7" << "\\\\.\\COM7";
    QTest::newRow("no number") << "COM" << "COM";
    QTest::newRow("trailing letter") << "COM1X" << "COM1X";
}

// COM names go through the device namespace, so that COM10 and up open as well.
void TestWindows::portNames() {
    QFETCH(QString, name);
    QFETCH(QString, device);
    QCOMPARE(Win32SerialPortIo::devicePath(name), device);
}

// Without a choice, COMn is the system's COMn; VTK290_PORTS names other ports as on Linux.
void TestWindows::systemOrderIsComN() {
    qunsetenv("VTK290_PORTS");
    QCOMPARE(PortNames::systemLocation(QStringLiteral("COM1")), QStringLiteral("COM1"));
    QCOMPARE(PortNames::systemLocation(QStringLiteral("COM8")), QStringLiteral("COM8"));
    QCOMPARE(PortNames::systemLocation(QStringLiteral("COM0")), QString());
    qputenv("VTK290_PORTS", "COM7;;tcp://[::1]:4001");
    QCOMPARE(PortNames::systemLocation(QStringLiteral("COM1")), QStringLiteral("COM7"));
    QCOMPARE(PortNames::systemLocation(QStringLiteral("COM2")), QString());
    QCOMPARE(PortNames::systemLocation(QStringLiteral("COM3")), QStringLiteral("tcp://[::1]:4001"));
    qunsetenv("VTK290_PORTS");
    QCOMPARE(Win32SerialPortIo::configurationText(19200),
             QStringLiteral("baud=19200 parity=n data=8 stop=1"));
}

void TestWindows::lineConfigured() {
    if (devicePort().isEmpty())
        QSKIP("no device port (VTK290_TEST_COM)");
    Win32SerialPortIo port;
    QCOMPARE(port.open(devicePort(), 19200), QString());
    Win32SerialPortIo::LineSettings settings;
    QVERIFY(port.lineSettings(settings));
    QCOMPARE(settings.baudRate, 19200ul);
    QCOMPARE(settings.dataBits, 8);
    QCOMPARE(settings.parity, NOPARITY);
    QCOMPARE(settings.stopBits, ONESTOPBIT);
    QVERIFY(!settings.outxCtsFlow);
    QVERIFY(!settings.outX);
    QVERIFY(!settings.inX);
    port.close();
    QVERIFY(!port.isOpen());
    QVERIFY(!port.lineSettings(settings));
    // The system knows the port by its COM name and in the device namespace; COM9 is absent.
    QVERIFY(PortNames::portExists(devicePort()));
    QVERIFY(PortNames::portExists(QStringLiteral("\\\\.\\") + devicePort()));
    QVERIFY(!PortNames::portExists(QStringLiteral("COM9")));
}

// The device receives one character every 0.05 s through the Win32 port, as on Linux.
void TestWindows::charactersArrivePaced() {
    if (devicePort().isEmpty())
        QSKIP("no device port (VTK290_TEST_COM)");
    ComLink link(std::make_unique<Win32SerialPortIo>());
    link.setPortLocations(PortNames::locations({devicePort()}));
    QCOMPARE(link.ComOpen(QStringLiteral("COM1"), 19200), QString());
    const qsizetype commandsBefore = transcript(QStringLiteral("CMD")).size();
    const qsizetype bytesBefore = transcript(QStringLiteral("BYTE")).size();
    link.ComSendText(QStringLiteral("Name\r"));
    QTRY_COMPARE(transcript(QStringLiteral("CMD"), commandsBefore).size(), 1);
    QCOMPARE(transcript(QStringLiteral("CMD"), commandsBefore).first().second,
             QStringLiteral("Name"));
    const auto bytes = transcript(QStringLiteral("BYTE"), bytesBefore);
    QCOMPARE(bytes.size(), 5);
    for (int i = 1; i < bytes.size(); ++i) {
        const double gap = bytes.at(i).first - bytes.at(i - 1).first;
        QVERIFY2(gap > 0.035 && gap < 0.12, qPrintable(QString::number(gap)));
    }
}

// The echo and the answer come back through ClearCommError and ReadFile, byte for byte.
void TestWindows::answerArrivesWhole() {
    if (devicePort().isEmpty())
        QSKIP("no device port (VTK290_TEST_COM)");
    ComLink link(std::make_unique<Win32SerialPortIo>());
    link.setPortLocations(PortNames::locations({devicePort()}));
    QCOMPARE(link.ComOpen(QStringLiteral("COM1"), 19200), QString());
    link.ComSendText(QStringLiteral("Name\r"));
    QDeadlineTimer deadline(2000);
    while (!link.ComRxText.endsWith(QLatin1String("V1.03\r\n")) && !deadline.hasExpired()) {
        WaitSeconds(0.1);
        link.ComPoll();
    }
    QCOMPARE(link.ComRxText, QStringLiteral("Name\r\nKT290 V1.03\r\n"));
}

void TestWindows::portFailures_data() {
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("busy");
    QTest::newRow("missing COM9") << false << "COM9" << "Die Schnittstelle COM9 ist nicht vorhanden."
                                  << false;
    // A port that another program holds is refused by Windows as busy; wine 8 lets a second
    // program open it, so that row runs only on Windows itself.
    if (!isWine())
        QTest::newRow("held by another") << true << "" << "ist belegt: ein anderes Programm"
                                         << true;
}

// A missing port is named; a port that another program holds is busy, and the holder keeps it.
void TestWindows::portFailures() {
    QFETCH(bool, held);
    QFETCH(QString, port);
    QFETCH(QString, error);
    QFETCH(bool, busy);
    Win32SerialPortIo holder;
    if (held) {
        if (devicePort().isEmpty())
            QSKIP("no device port (VTK290_TEST_COM)");
        port = devicePort();
        QCOMPARE(holder.open(port, 19200), QString());
    }
    Win32SerialPortIo second;
    const QString reason = second.open(port, 19200);
    QVERIFY2(reason.contains(error), qPrintable(reason));
    QVERIFY(!second.isOpen());
    QCOMPARE(second.openBusy(), busy);
    QVERIFY(!second.openDenied());
    QCOMPARE(second.bytesAvailable(), 0);
    QCOMPARE(holder.isOpen(), held);
}

// The named mutex "vtk290": the first mark finds no other, a second one does, and once both
// are gone a new first finds none again.
void TestWindows::secondCopyFindsTheMutex() {
    {
        auto first = std::make_unique<InstanceMark>();
        QVERIFY(!first->acquireAndCheckOthers());
        HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, L"vtk290");
        QVERIFY(seen != nullptr);
        CloseHandle(seen);
        InstanceMark second;
        QVERIFY(second.acquireAndCheckOthers());
        first.reset();
        // The second copy still holds the mark: a third is asked as well.
        InstanceMark third;
        QVERIFY(third.acquireAndCheckOthers());
    }
    QVERIFY(OpenMutexW(SYNCHRONIZE, FALSE, L"vtk290") == nullptr);
    InstanceMark again;
    QVERIFY(!again.acquireAndCheckOthers());
}

void TestWindows::dataFolderUnderAppData() {
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("APPDATA");
    qputenv("APPDATA", QDir::toNativeSeparators(dir.path()).toLocal8Bit());
    QCOMPARE(DataFolder(), dir.path() + QStringLiteral("/vtk290"));
    // Without the variable, the user's roaming folder that the system names.
    qunsetenv("APPDATA");
    const QString known = DataFolder();
    qputenv("APPDATA", saved);
    QVERIFY2(known.endsWith(QLatin1String("/AppData/Roaming/vtk290"), Qt::CaseInsensitive),
             qPrintable(known));
}

// A console shows the command line's messages with their umlauts whatever its code page; a
// file or pipe gets UTF-8 as on Linux (the JSON is compared byte for byte by the wine stage).
void TestWindows::consoleShowsUmlauts() {
    QVERIFY(SetConsoleOutputCP(437));
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
    QVERIFY(screen != INVALID_HANDLE_VALUE);
    const COORD home{0, 0};
    QVERIFY(SetConsoleCursorPosition(screen, home));
    // Standard error on the console's screen, as when the program is started in a console window.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(screen), _O_WRONLY);
    QVERIFY(descriptor >= 0 && _dup2(descriptor, _fileno(stderr)) == 0);

    const QString said = QStringLiteral("Gerät geprüft: Größe ä ö ü ß °");
    Terminal::err(said);

    QList<wchar_t> shown(said.size() + 4);
    DWORD read = 0;
    QVERIFY(ReadConsoleOutputCharacterW(screen, shown.data(), DWORD(shown.size()), home, &read));
    QCOMPARE(QString::fromWCharArray(shown.data(), int(said.size())), said);
    _close(descriptor);
}

QTEST_GUILESS_MAIN(TestWindows)
#include "tst_windows.moc"
