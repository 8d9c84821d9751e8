/*
 * Tests how a setup moves between the two setup dialogs and three places: a fake serial device
 * with real pacing, the built-in default, and setup files. A last test does the whole round
 * through a simulator process. init gives each test a fresh WindowRig and a temporary directory,
 * and presets the dialogs to OtherState, so any change a test sees comes from the action under
 * test. Message boxes are answered by answerNextBox, which records them in m_boxes. File dialogs
 * are skipped through setupActions->chooseFile, or typed into for real by typeIntoNextFileDialog.
 * state() joins both dialogs into one string, which is compared with PrintState, DefaultState or
 * OtherState; the pacing tests measure gaps between timestamped writes.
 */
#include "core/link/allgem.h"
#include "core/setup/setuptransfer.h"
#include "deviceprint.h"
#include "gui/setup/setupactions.h"
#include "setupstate.h"
#include "simulatorprocess.h"
#include "windowrig.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace setupstate;

// The setup between the dialogs and the device (a device in memory, real pacing), the default
// and the setup file; at the end the whole way through the simulated device.
class TestSetupTransfer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultSetup();
    void applySetupText_data();
    void applySetupText();
    void upload_data();
    void upload();
    void download();
    void fileRoundTrip_data();
    void fileRoundTrip();
    void openVariants_data();
    void openVariants();
    void openRefused_data();
    void openRefused();
    void openNoSetup_data();
    void openNoSetup();
    void saveFails();
    void fileDialogsCancelled();
    void fileDialogsTakeTypedNames();
    void simulatedDevice_data();
    void simulatedDevice();

private:
    // One recorded message box: its window title, text and icon, filled by takeBox.
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    // Answers the next message box with OK and keeps what it showed.
    void answerNextBox();
    Box takeBox(const QMessageBox *box);
    QString state() const;
    void connectFakeDevice();
    QString writeFile(const QString &name, const QByteArray &bytes);

    // Owns the windows and the fake device for one test; cleanup releases it before the temporary
    // directory.
    std::unique_ptr<WindowRig> m_rig;
    // Taken from m_rig->device in init and only usable while m_rig lives; its commands, writes and
    // answer drive the upload and download checks.
    FakeSerialPort *m_port = nullptr;
    Tform1 *m_form = nullptr;
    // A new directory for each test; writeFile and the chosen save and open paths all point into
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Boxes answered by answerNextBox; init empties it, so counts in a test include only that
    // test's boxes.
    QList<Box> m_boxes;
};

namespace {

// Types a name into the file dialog that comes up next and confirms it. A question the dialog
// asks on its own is kept and answered with its default; a dialog that stays open is closed.
void typeIntoNextFileDialog(QObject *context, const QString &name, QStringList *questions) {
    // Only the next modal is handled; anything that is not a file dialog is closed and left out.
    onNextModal(context, [context, name, questions](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        // Sets the name through the dialog's own file name field, found by object name, as typing
        // would.
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
        // Only a question asked while the name is confirmed counts.
        auto confirming = std::make_shared<bool>(true);
        // Catches a box opened while accept runs, such as a replace question, records its text and
        // closes it; the file dialog itself is skipped if it is reported again.
        onNextModal(context, [dialog, questions, confirming](QWidget *question) {
            if (!*confirming || question == dialog)
                return;
            if (auto *box = qobject_cast<QMessageBox *>(question))
                *questions << box->text();
            question->close();
        });
        // What the dialog's own button does.
        static_cast<QDialog *>(dialog)->accept();
        *confirming = false;
        // If accept did not close the dialog, for example because the name was refused, rejecting
        // it keeps the test from waiting on an open modal.
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

namespace {

// Windows-1252 on the line and in files, ending with its last line end.
const QByteArray DevicePrint = ExampleDevicePrint.toLatin1() + "\r\n";

// The dialogs after the example print.
const QString PrintState =
    QStringLiteral("[x] 211 | [x] 221 | 0,0 mA 230 | 0,0 mA 240 | [ ] --- // "
                   "2,5 mV/V 435 | 0,83 mV/V 445 | -0,50  mV/V 455 +0,50 mV/V 455 | radio 2 415");
// The dialogs after the Default action, built from the shared default relais and setting strings.
const QString DefaultState = DefaultRelais + " // " + DefaultEinst;
// Something else than the default and the print.
const QString OtherState =
    QStringLiteral("[ ] 212 | [x] 221 | 0,5 mA 232 | 0,1 mA 241 | [ ] --- // "
                   "2,5 mV/V 435 | 1,5 mV/V 443 | -0,75  mV/V 452 +0,25 mV/V 452 | radio 0 412");

// Warning text expected both for a device that answers without a setup and for a file without one.
const QString ReadError = QStringLiteral("Beim Einlesen ist ein Fehler aufgetreten (KT290 ein?).");

// Decodes DevicePrint back to text for applyText, which takes a QString.
QString printText() {
    return QString::fromLatin1(DevicePrint);
}

} // namespace

// Connects to a fake port at one path; the QCOMPARE checks that the presets really give
// OtherState, so later comparisons against it mean that nothing changed.
void TestSetupTransfer::init() {
    m_rig = WindowRig::make({{QStringLiteral("/fake/1")}, true});
    m_port = m_rig->device;
    m_form = m_rig->form();
    setSwitchPoints(*m_rig->windows.setup, false, true, 0.5, 0.1, false);
    setRanges(*m_rig->windows.setup, -1, -0.25, 1.5, 2.5);
    QCOMPARE(state(), OtherState);
    m_dir = std::make_unique<QTemporaryDir>();
    m_boxes.clear();
}

// The rig goes first so its windows are gone before the temporary directory is removed.
void TestSetupTransfer::cleanup() {
    m_rig.reset();
    m_form = nullptr;
    m_dir.reset();
}

// Handles exactly one modal; a modal that is not a message box is closed and not recorded, so
// m_boxes stays short.
void TestSetupTransfer::answerNextBox() {
    onNextModal(this, [this](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            modal->close();
            return;
        }
        m_boxes << takeBox(box);
        // Clicking OK assumes the box has an OK button; button() gives a null pointer otherwise.
        box->button(QMessageBox::Ok)->click();
    });
}

TestSetupTransfer::Box TestSetupTransfer::takeBox(const QMessageBox *box) {
    return Box{box->windowTitle(), box->text(), box->icon()};
}

QString TestSetupTransfer::state() const {
    // Same separator and order as PrintState, DefaultState and OtherState, so whole strings can be
    // compared.
    return relaisState(*m_rig->windows.frelais) + " // " + einstState(*m_rig->windows.feinst);
}

// The device's port is open and the main window shows it connected.
void TestSetupTransfer::connectFakeDevice() {
    // open() returns an empty string on success and an error text otherwise.
    QCOMPARE(m_rig->open(), QString());
}

// Returns an empty path when the file cannot be created; chooseFile then hands that empty path to
// the program.
QString TestSetupTransfer::writeFile(const QString &name, const QByteArray &bytes) {
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

// The Default action changes only the dialogs and the status panel; the empty writes list shows
// nothing goes to the device.
void TestSetupTransfer::defaultSetup() {
    answerNextBox();
    m_form->Default1->trigger();
    QCOMPARE(state(), DefaultState);
    QCOMPARE(m_form->statusPanelText(1), QStringLiteral("default Setup"));
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, ApplicationTitle());
    QCOMPARE(m_boxes[0].text,
             QStringLiteral("Das Setup wurde auf default eingestellt. (Codetaste T1 = 555)"));
    QCOMPARE(m_boxes[0].icon, QMessageBox::NoIcon);
    QVERIFY(m_port->writes.isEmpty());
}

// Refused rows expect OtherState, so a refused text must leave the dialogs exactly as init left
// them.
void TestSetupTransfer::applySetupText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("expected");
    QTest::newRow("example print") << printText() << false << PrintState;
    QTest::newRow("version 2") << QString(printText()).replace("Version: 3", "Version: 2") << true
                               << OtherState;
    QTest::newRow("safety mode without blank")
        << QStringLiteral("Version: 3\r\nSicherheitsmodus: 0\r\n") << true << OtherState;
    QTest::newRow("safety mode unreadable")
        << QString(printText()).replace("Sicherheitsmodus: 0", "Sicherheitsmodus: aus") << true
        << OtherState;
    // A centre or direction that fits no integer leaves only its own field empty.
    QTest::newRow("no centre")
        << QString(printText()).remove(" Nullpotimitte   : 0.000000\r\n") << false
        << "[x] 211 | [x] 221 | 0,0 mA 230 | 0,0 mA 240 | [ ] --- // "
           "2,5 mV/V 435 | 0,83 mV/V 445 | <none> <none> <none> <none> | radio 2 415";
    // 2147483647 is the largest 32-bit int, yet that row expects the radio field and its code
    // empty; only that field is affected.
    QTest::newRow("direction 2147483647")
        << QString(printText()).replace("Druckrichtung   : 1", "Druckrichtung   : 2147483647")
        << false
        << "[x] 211 | [x] 221 | 0,0 mA 230 | 0,0 mA 240 | [ ] --- // "
           "2,5 mV/V 435 | 0,83 mV/V 445 | -0,50  mV/V 455 +0,50 mV/V 455 | radio <none> <none>";
}

void TestSetupTransfer::applySetupText() {
    QFETCH(QString, text);
    QFETCH(bool, refused);
    QFETCH(QString, expected);
    // applyText returns true when it took the text, so the result must be the opposite of refused.
    QCOMPARE(m_rig->windows.setup->applyText(text, CurrentSetup::Origin::File), !refused);
    QCOMPARE(state(), expected);
}

// answer is what the fake device sends back to "spr"; an empty answer stands for a device that
// says nothing.
void TestSetupTransfer::upload_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("expected");
    QTest::newRow("device print") << DevicePrint << false << PrintState;
    QTest::newRow("print without centre")
        << QByteArray(DevicePrint).replace(" Nullpotimitte   : 0.000000\r\n", "") << false
        << "[x] 211 | [x] 221 | 0,0 mA 230 | 0,0 mA 240 | [ ] --- // "
           "2,5 mV/V 435 | 0,83 mV/V 445 | <none> <none> <none> <none> | radio 2 415";
    // The read clears the value controls; the other code lists keep what they showed.
    QTest::newRow("silent device")
        << QByteArray() << true
        << "[ ] 212 | [ ] 222 | <none> 232 | <none> 241 | [ ] --- // "
           "<none> 435 | <none> 443 | <none> 452 +0,25 mV/V 452 | radio <none> 412";
}

void TestSetupTransfer::upload() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, refused);
    QFETCH(QString, expected);
    connectFakeDevice();
    // Captures the fetched answer by reference; the checks right after the click assume the upload
    // finishes within it, while that local is still alive.
    m_port->answer = [&answer](const QByteArray &line) {
        return line == "spr" ? answer : QByteArray();
    };
    answerNextBox();
    m_form->BitBtnUpload->click();

    QCOMPARE(state(), expected);
    QCOMPARE(m_boxes.size(), refused ? 1 : 0);
    QCOMPARE(m_form->statusPanelText(1), QStringLiteral("Setup vom KT 290"));
    // The memo is empty exactly when the device said nothing.
    QCOMPARE(m_form->MemoSetup->toPlainText().isEmpty(), answer.isEmpty());
    // Only the answer's first line is compared, trimmed of blanks; for an empty answer the prefix
    // is empty, so the check holds.
    QVERIFY(m_form->MemoSetup->toPlainText().startsWith(
        QString::fromLatin1(answer).section(QLatin1Char('\r'), 0, 0).trimmed()));
    QVERIFY(m_form->BitBtnUpload->isEnabled());
    QVERIFY(m_form->ProgressBar1->isHidden());
    // The upload may ask more than once, but "spr" is the only command it sends.
    QVERIFY(m_port->commands.size() >= 1);
    for (const QByteArray &command : m_port->commands)
        QCOMPARE(command, QByteArray("spr"));
}

// The commands of the setup in the device's order and pauses, then "swr1", a second for the
// device to store, then the read-out.
void TestSetupTransfer::download() {
    connectFakeDevice();
    // These values give the command values below; for example 0.8333 is sent as "vpoe 0.83", with
    // two decimals.
    setSwitchPoints(*m_rig->windows.setup, true, true, 2.0, 0.0, false);
    setRanges(*m_rig->windows.setup, -1, 0.0, 0.8333, 2.0);
    // Only "spr" and "inpmv" get answers; every set command stays unanswered.
    m_port->answer = [this](const QByteArray &line) {
        // The device's setup before the write, for the backup.
        if (line == "spr")
            return DevicePrint;
        if (line != "inpmv")
            return QByteArray();
        // The read-out has begun: the device goes away, which ends it quickly.
        QTimer::singleShot(250, this, [this] { m_port->pullPlug(); });
        return QByteArray("inpmv 1\r\n");
    };
    m_form->BitBtnDownload->click();

    const QList<QByteArray> expected{"spr",        "R1POL 0",  "R2POL 0",  "al1hy 2.0",
                                     "al2hy 0.0",  "druck -1", "vpoa 2.0", "vpoe 0.83",
                                     "nullpo 0.0", "sich 0",   "swr1",     "inpmv"};
    // Only the start is compared, since the read-out may repeat "inpmv" before the plug is pulled.
    QCOMPARE(m_port->commands.mid(0, expected.size()), expected);

    // Time from the CR of each set command to the first character of the next one.
    QList<qint64> gaps;
    // lastCr holds the time of a pending CR, and -1 when none is pending, so each gap is measured
    // once from a CR to the next write.
    qint64 lastCr = -1;
    bool backupRead = false;
    QByteArray previous;
    for (const FakeSerialPort::Write &write : std::as_const(m_port->writes)) {
        // Writes up to and including the CR of "spr" are skipped. That CR is a write ending in CR
        // right after a write ending in 'r', so the lone CR sent when the port opens does not
        // count.
        if (!backupRead) {
            // The CR of "spr" (a CR alone first cleans the line of the opened port).
            backupRead = write.bytes.endsWith('\r') && previous.endsWith('r');
            previous = write.bytes;
            continue;
        }
        if (lastCr >= 0) {
            gaps << write.atMs - lastCr;
            lastCr = -1;
        }
        if (write.bytes.endsWith('\r'))
            lastCr = write.atMs;
    }
    // Nine set commands plus "swr1" give at least ten gaps.
    QVERIFY(gaps.size() >= 10);
    // One entry per set command in the expected order; "druck -1" at index 4 and "sich 0" at index
    // 8 are followed by no pause. The 240 and 230 ms limits keep the two cases apart.
    const QList<bool> paused{true, true, true, true, false, true, true, true, false};
    for (int i = 0; i < paused.size(); ++i) {
        if (paused[i])
            QVERIFY2(gaps[i] >= 240,
                     qPrintable(QStringLiteral("after %1: %2 ms").arg(i).arg(gaps[i])));
        else
            QVERIFY2(gaps[i] < 230,
                     qPrintable(QStringLiteral("after %1: %2 ms").arg(i).arg(gaps[i])));
    }
    // After "swr1": one second, then the read-out discards stale input before asking.
    QVERIFY2(gaps[9] >= 1000, qPrintable(QString::number(gaps[9])));
    // The progress bar is hidden again even though the download ended with the device gone.
    QVERIFY(m_form->ProgressBar1->isHidden());
    // The device went away during the read-out: the button stays off with the connection.
    QVERIFY(!m_form->isConnected());
    QVERIFY(!m_form->BitBtnDownload->isEnabled());
}

void TestSetupTransfer::fileRoundTrip_data() {
    QTest::addColumn<bool>("strainGauge");
    QTest::newRow("strain-gauge model") << true;
    QTest::newRow("current-input model") << false;
}

// The default setup saved on either model gives the same ten lines and reads back to it.
void TestSetupTransfer::fileRoundTrip() {
    QFETCH(bool, strainGauge);
    m_form->conversation().setStrainGauge(strainGauge);
    answerNextBox();
    m_form->Default1Click();

    const QString chosen = m_dir->filePath(QStringLiteral("anlage"));
    // Only the save dialog gets a name; any other dialog gets an empty string, which counts as
    // cancelled.
    m_rig->windows.setupActions->chooseFile = [&](QFileDialog *dialog) {
        return dialog == m_form->saveDialog() ? chosen : QString();
    };
    m_form->Speichern1->trigger();
    // A name without an extension is saved with ".txt" added, so the bare name must not exist.
    QVERIFY(!QFile::exists(chosen));
    QFile file(chosen + ".txt");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    // Ten CRLF lines give eleven parts when split at LF, the last one empty.
    QCOMPARE(lines.size(), 11);
    QCOMPARE(lines.takeLast(), QByteArray());
    // The second line holds the save time, which changes from run to run, so it is checked by
    // pattern and then removed from the comparison.
    const QByteArray line2 = lines.takeAt(1);
    QVERIFY2(QRegularExpression("^gespeichert am \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\r$")
                 .match(QString::fromLatin1(line2))
                 .hasMatch(),
             line2.constData());
    // \xE4 is the Latin-1 byte for ä. The default writes "Nullpotimitte   : 0.0" where the device
    // print has 0.000000.
    const QList<QByteArray> expected{"KT290-Setup\r",
                                     " Version: 3\r",
                                     " Alarm1hysterese : 0.0   Alarm2hysterese : 0.0\r",
                                     " Relais1polatit\xE4t: 0   Relais2polatit\xE4t: 0\r",
                                     " Druckrichtung   : 1\r",
                                     " Nullpotimitte   : 0.0\r",
                                     " 20mA Poti links : 2.0\r",
                                     " 20mA Poti rechts: 0.83\r",
                                     " Sicherheitsmodus: 0\r"};
    QCOMPARE(lines, expected);
    QVERIFY(m_form->Speichern1->isEnabled());
    QCOMPARE(m_form->statusPanelText(1), QStringLiteral("default Setup"));

    // Moves the dialogs back to OtherState, so reading the file must bring back the default.
    setSwitchPoints(*m_rig->windows.setup, false, true, 0.5, 0.1, false);
    setRanges(*m_rig->windows.setup, -1, -0.25, 1.5, 2.5);
    m_rig->windows.setupActions->chooseFile = [&](QFileDialog *dialog) {
        return dialog == m_form->openDialog() ? chosen + ".txt" : QString();
    };
    m_form->ffnen1->trigger();
    QCOMPARE(state(), DefaultState);
    QCOMPARE(m_form->statusPanelText(1),
             "Setup aus Datei " + QDir::toNativeSeparators(chosen + ".txt"));
    QVERIFY(m_form->ffnen1->isEnabled());
    QVERIFY(m_form->Speichern1->isEnabled());
    QCOMPARE(m_boxes.size(), 1); // the default's
}

// saved is OtherState in file form without its header line; each row varies the encoding, order or
// line ends around it.
void TestSetupTransfer::openVariants_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QByteArray saved = " Version: 3\r\n"
                             " Alarm1hysterese : 0.5   Alarm2hysterese : 0.1\r\n"
                             " Relais1polatit\xE4t: 1   Relais2polatit\xE4t: 0\r\n"
                             " Druckrichtung   : -1\r\n"
                             " Nullpotimitte   : -0.25\r\n"
                             " 20mA Poti links : 2.5\r\n"
                             " 20mA Poti rechts: 1.5\r\n"
                             " Sicherheitsmodus: 0\r\n";
    QTest::newRow("saved lines") << QByteArray("KT290-Setup\r\n") + saved << OtherState;
    QList<QByteArray> lines = saved.split('\n');
    // Drops the empty part after the final LF, so the reversed lines join without an empty first
    // line.
    lines.removeLast();
    std::reverse(lines.begin(), lines.end());
    QTest::newRow("other order") << lines.join('\n') + '\n' << OtherState;
    QTest::newRow("device print") << DevicePrint << PrintState;
    QTest::newRow("UTF-8 with BOM")
        << QByteArray("\xEF\xBB\xBF") + QString::fromLatin1(saved).toUtf8() << OtherState;
    // FF FE marks UTF-16 little-endian; the QString's 16-bit units follow as raw bytes, two per
    // character.
    QByteArray utf16("\xFF\xFE");
    const QString text = QString::fromLatin1(saved);
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16 with BOM") << utf16 << OtherState;
    QTest::newRow("LF line ends") << QByteArray(saved).replace("\r\n", "\n") << OtherState;
    // A hand-edited last line without line end reads like any other.
    QTest::newRow("last line without line end, off") << QByteArray(saved).chopped(2) << OtherState;
    // Safety mode 1 on a last line without a line end turns on the fifth relais field ("[x] 251")
    // and also changes the first one.
    QTest::newRow("last line without line end, on")
        << QByteArray(saved).replace("Sicherheitsmodus: 0\r\n", "Sicherheitsmodus: 1")
        << "[x] 211 | [x] 221 | 0,5 mA 232 | 0,1 mA 241 | [x] 251 // "
           "2,5 mV/V 435 | 1,5 mV/V 443 | -0,75  mV/V 452 +0,25 mV/V 452 | radio 0 412";
}

void TestSetupTransfer::openVariants() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    answerNextBox();
    // Default first, so an OtherState result proves the file was read rather than init's preset
    // kept.
    m_form->Default1Click();
    const QString path = writeFile(QStringLiteral("setup.txt"), bytes);
    m_rig->windows.setupActions->chooseFile = [&](QFileDialog *) {
        return path;
    };
    m_form->BitBtnOpenClick();
    QCOMPARE(state(), expected);
    QCOMPARE(m_form->statusPanelText(1), "Setup aus Datei " + QDir::toNativeSeparators(path));
    // The memo shows the text read from the file.
    QVERIFY(m_form->MemoSetup->toPlainText().contains(QStringLiteral("Version: 3")));
    QCOMPARE(m_boxes.size(), 1); // the default's
}

void TestSetupTransfer::openRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // The explicit length 38 keeps the bytes from the NUL on: 13 for the version line, 22 for the
    // safety mode line, then NUL, 01 and 02.
    QTest::newRow("not text") << "bild.txt"
                              << QByteArray(" Version: 3\r\n Sicherheitsmodus: 0\r\n\0\x01\x02", 38)
                              << "Die Datei ist keine Textdatei.";
    // 35 setup bytes plus 1048576 blanks, so the file is just over 1 MiB although it starts like a
    // setup.
    QTest::newRow("huge") << "gross.txt"
                          << QByteArray(" Version: 3\r\n Sicherheitsmodus: 0\r\n") +
                                 QByteArray(1024 * 1024, ' ')
                          << "Die Datei ist größer als 1 MiB und keine Setup-Datei.";
    // An empty name stands for a file never written; an empty reason means the error text comes
    // from the system, so only its presence is checked.
    QTest::newRow("missing") << "" << QByteArray() << "";
}

// A refused file changes nothing and says why; both file menu items work again afterwards.
void TestSetupTransfer::openRefused() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString path =
        name.isEmpty() ? m_dir->filePath(QStringLiteral("fehlt.txt")) : writeFile(name, bytes);
    const QString memo = m_form->MemoSetup->toPlainText();
    m_rig->windows.setupActions->chooseFile = [&](QFileDialog *) {
        return path;
    };
    answerNextBox();
    m_form->BitBtnOpenClick();

    QCOMPARE(state(), OtherState);
    // The status panel keeps the text it had after init.
    QCOMPARE(m_form->statusPanelText(1), QStringLiteral("default Setup"));
    QCOMPARE(m_form->MemoSetup->toPlainText(), memo);
    QVERIFY(m_form->ffnen1->isEnabled());
    QVERIFY(m_form->Speichern1->isEnabled());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
    const QString start =
        "Datei " + QDir::toNativeSeparators(path) + " kann nicht geöffnet werden. ";
    QVERIFY2(m_boxes[0].text.startsWith(start), qPrintable(m_boxes[0].text));
    // The reason is whatever follows the fixed start of the message.
    const QString shownReason = m_boxes[0].text.mid(start.size());
    if (reason.isEmpty())
        QVERIFY(!shownReason.isEmpty()); // the system's own
    else
        QCOMPARE(shownReason, reason);
}

void TestSetupTransfer::openNoSetup_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Each row is readable text, so it passes the open checks and fails only as a setup: no labels
    // at all, the wrong version, or the safety mode line without its leading blank.
    QTest::newRow("no labels") << QByteArray("Brot\r\nMilch\r\n");
    QTest::newRow("version 2") << QByteArray(" Version: 2\r\n Sicherheitsmodus: 0\r\n");
    QTest::newRow("safety mode without its blank")
        << QByteArray(" Version: 3\r\nSicherheitsmodus: 0\r\n");
}

// A text that holds no setup was read; it is refused with the warning a device answer without
// a setup gets, and changes nothing.
void TestSetupTransfer::openNoSetup() {
    QFETCH(QByteArray, bytes);
    const QString path = writeFile(QStringLiteral("liste.txt"), bytes);
    const QString memo = m_form->MemoSetup->toPlainText();
    m_rig->windows.setupActions->chooseFile = [&](QFileDialog *) {
        return path;
    };
    answerNextBox();
    m_form->BitBtnOpenClick();

    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("Fehler im String"));
    QCOMPARE(m_boxes[0].text, ReadError);
    QCOMPARE(m_boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(state(), OtherState);
    QCOMPARE(m_form->statusPanelText(1), QStringLiteral("default Setup"));
    QCOMPARE(m_form->MemoSetup->toPlainText(), memo);
    QVERIFY(m_form->ffnen1->isEnabled());
    QVERIFY(m_form->Speichern1->isEnabled());
}

void TestSetupTransfer::saveFails() {
    // The subdirectory "fehlt" does not exist, so the file cannot be created.
    const QString path = m_dir->filePath(QStringLiteral("fehlt/anlage.txt"));
    m_rig->windows.setupActions->chooseFile = [&](QFileDialog *) {
        return path;
    };
    answerNextBox();
    m_form->BitBtnSaveClick();
    QCOMPARE(m_boxes.size(), 1);
    // Unlike the open message, this one puts the path in quotes.
    const QString start =
        "Datei \"" + QDir::toNativeSeparators(path) + "\" kann nicht erstellt werden. ";
    QVERIFY2(m_boxes[0].text.startsWith(start), qPrintable(m_boxes[0].text));
    // Something must follow the fixed start: the reason the creation failed.
    QVERIFY(m_boxes[0].text.size() > start.size());
    QVERIFY(m_form->Speichern1->isEnabled());
    QVERIFY(!QFile::exists(path));
}

void TestSetupTransfer::fileDialogsCancelled() {
    QList<QFileDialog *> asked;
    // Returning an empty name answers both dialogs as cancelled; recording them shows which dialog
    // each button asks.
    m_rig->windows.setupActions->chooseFile = [&](QFileDialog *dialog) {
        asked << dialog;
        return QString();
    };
    m_form->BitBtnSaveClick();
    m_form->BitBtnOpenClick();
    QCOMPARE(asked, (QList<QFileDialog *>{m_form->saveDialog(), m_form->openDialog()}));
    QCOMPARE(m_form->openDialog()->windowTitle(), QStringLiteral("Einstellung öffnen"));
    QVERIFY(m_form->ffnen1->isEnabled());
    QVERIFY(m_form->Speichern1->isEnabled());
    QCOMPARE(state(), OtherState);
    // Cancelling writes no file at all.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

// The real dialogs: saving under a typed name without extension replaces the ".txt" file of
// that name without a question; opening takes a name that does not exist and the program says
// why it cannot be read.
void TestSetupTransfer::fileDialogsTakeTypedNames() {
    QStringList questions;
    m_form->saveDialog()->setDirectory(m_dir->path());
    // Both spellings must end in the same "anlage.txt", replacing the older content and asking
    // nothing.
    for (const QString &typed : {QStringLiteral("anlage"), QStringLiteral("anlage.txt")}) {
        // Written again in each round, so each round replaces an existing file.
        const QString older = writeFile(QStringLiteral("anlage.txt"), "alt\r\n");
        typeIntoNextFileDialog(this, typed, &questions);
        m_form->BitBtnSaveClick();
        QCOMPARE(questions, QStringList());
        QFile saved(older);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY2(saved.readAll().startsWith("KT290-Setup\r\n"), qPrintable(typed));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("anlage"))));
        // The dialog reports the name with ".txt" added, even when the typed name had no
        // extension.
        QCOMPARE(m_form->saveDialog()->selectedFiles().value(0), older);
    }

    m_form->openDialog()->setDirectory(m_dir->path());
    // A name that does not exist is accepted by the open dialog without a question; the program
    // then shows its own cannot-open box.
    typeIntoNextFileDialog(this, QStringLiteral("fehlt.txt"), &questions);
    answerNextBox();
    m_form->BitBtnOpenClick();
    QCOMPARE(questions, QStringList());
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes[0].text.startsWith(
                 "Datei " + QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("fehlt.txt"))) +
                 " kann nicht geöffnet werden. "),
             qPrintable(m_boxes[0].text));
    QCOMPARE(state(), OtherState);
}

void TestSetupTransfer::simulatedDevice_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QList<bool>>("paused");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QString>("cleared");
    // type picks the model started in the simulator; sent lists the set commands expected for that
    // model; paused says whether each is followed by a pause; readBack is the dialogs after
    // reading the written setup back; cleared is the dialogs after an upload from a silent device,
    // and an empty value skips that part.
    QTest::newRow("strain-gauge model")
        << "X1" << QStringList{"R1POL 1",  "R2POL 0",  "al1hy 1.0",   "al2hy 0.5", "druck -1",
                               "vpoa 1.0", "vpoe 1.5", "nullpo 0.25", "sich 0"}
        << QList<bool>{true, true, true, true, false, true, true, true, false}
        << "[ ] 212 | [x] 221 | 1,0 mA 233 | 0,5 mA 242 | [ ] --- // "
           "1,0 mV/V 433 | 1,5 mV/V 443 | -0,25  mV/V 453 +0,75 mV/V 453 | radio 0 412"
        << "[ ] 212 | [ ] 222 | <none> 233 | <none> 242 | [ ] --- // "
           "<none> 433 | <none> 443 | <none> 453 +0,75 mV/V 453 | radio <none> 412";
    // Without the strain-gauge part the device keeps its own potentiometer settings.
    QTest::newRow("current-input model")
        << "X2" << QStringList{"R1POL 1", "R2POL 0", "al1hy 1.0", "al2hy 0.5", "sich 0"}
        << QList<bool>{true, true, true, true, false}
        << "[ ] 212 | [x] 221 | 1,0 mA 233 | 0,5 mA 242 | [ ] --- // "
           "2,5 mV/V 435 | 0,83 mV/V 445 | -0,50  mV/V 455 +0,50 mV/V 455 | radio 2 415"
        << "";
}

// Connect, read the device's setup, write a changed one, read it back; then a device that has
// fallen silent.
void TestSetupTransfer::simulatedDevice() {
    QFETCH(QString, type);
    QFETCH(QStringList, sent);
    QFETCH(QList<bool>, paused);
    QFETCH(QString, readBack);
    QFETCH(QString, cleared);

    SimulatorProcess sim;
    QVERIFY(sim.start({QStringLiteral("--type"), type}));
    // Connects to the simulator's port.
    const auto rig = WindowRig::make({{sim.portPath()}});
    const WindowSet &windows = rig->windows;
    Tform1 *form = rig->form();
    // Answers every message box with OK and keeps them, so boxes can be counted after each step.
    MessageBoxCatcher boxes;
    boxes.answerWith(QMessageBox::Ok);
    const auto dialogs = [&] {
        return relaisState(*windows.frelais) + " // " + einstState(*windows.feinst);
    };

    form->BitBtnVerbinden->click();
    QVERIFY(form->isConnected());
    // Connecting finds out the model from the device; only X1 is a strain-gauge model.
    QCOMPARE(form->isStrainGaugeModel(), type == QLatin1String("X1"));

    form->BitBtnUpload->click();
    QCOMPARE(dialogs(), PrintState);
    // "poti[0]" in the memo shows the memo holds the simulator's own print, not the example.
    QVERIFY(form->MemoSetup->toPlainText().contains(QStringLiteral("poti[0]")));
    QCOMPARE(form->statusPanelText(1), QStringLiteral("Setup vom KT 290"));

    setSwitchPoints(*windows.setup, false, true, 1.0, 0.5, false);
    setRanges(*windows.setup, -1, 0.25, 1.5, 1.0);
    // Counts taken before the download, so only its own commands and bytes are looked at.
    const qsizetype commandsBefore = sim.commands().size();
    const qsizetype bytesBefore = sim.bytes().size();
    form->BitBtnDownload->click();
    const QStringList commands = sim.commands().mid(commandsBefore);
    // A backup "spr" comes first, then the set commands, then "swr1" and the start of the
    // read-out.
    QCOMPARE(commands.mid(0, sent.size() + 3),
             QStringList{"spr"} + sent + QStringList({"swr1", "inpmv"}));
    QVERIFY(form->BitBtnDownload->isEnabled());

    // The pause after each set command: from its CR to the next command's first character. The
    // backup's "spr" comes first.
    const auto bytes = sim.bytes().mid(bytesBefore);
    QList<double> gaps;
    // Collects at most paused.size() + 2 gaps. For X2 that is 7, the first one, after the backup
    // "spr", is dropped, and 6 remain: five set commands plus "swr1".
    for (qsizetype i = 1; i < bytes.size() && gaps.size() <= paused.size() + 1; ++i) {
        if (bytes.at(i - 1).second == '\r')
            gaps << bytes.at(i).first - bytes.at(i - 1).first;
    }
    gaps.removeFirst();
    QCOMPARE(gaps.size(), paused.size() + 1);
    for (qsizetype i = 0; i < paused.size(); ++i) {
        // The backup's "spr" is the first command, the set commands follow.
        const QByteArray where =
            commands.at(i + 1).toLatin1() + ": " + QByteArray::number(gaps[i]);
        // Limits in seconds: 0.23 or more after a paused command, under 0.2 otherwise.
        QVERIFY2(paused[i] ? gaps[i] >= 0.23 : gaps[i] < 0.2, where.constData());
    }
    QVERIFY2(gaps.last() >= 1.0, QByteArray::number(gaps.last()).constData()); // after "swr1"

    // Default first, so readBack can only come from the device, not from what the dialogs still
    // held.
    form->Default1Click();
    QCOMPARE(dialogs(), DefaultState);
    boxes.boxes.clear();
    form->BitBtnUpload->click();
    QCOMPARE(dialogs(), readBack);
    QVERIFY(boxes.boxes.isEmpty());

    // The current-input row gives no cleared state and stops here.
    if (cleared.isEmpty())
        return;
    // The simulator stops answering; the upload must then clear the value controls, show the read
    // error once and empty the memo.
    QVERIFY(sim.control(QStringLiteral("fault silent")));
    form->BitBtnUpload->click();
    QCOMPARE(dialogs(), cleared);
    QCOMPARE(int(boxes.boxes.size()), 1);
    QCOMPARE(boxes.boxes[0].text, ReadError);
    QCOMPARE(form->MemoSetup->toPlainText(), QString());
    QCOMPARE(form->statusPanelText(1), QStringLiteral("Setup vom KT 290"));
}

QTEST_MAIN(TestSetupTransfer)
#include "tst_setuptransfer.moc"
