/*
 * Tests the simulation window and its number helpers: pure conversions first, then runs driven
 * through a WindowRig against a fake device whose answers each test scripts, and finally one run
 * against a started simulator process. The fake-device run tests set the panel model and radio
 * choice before show(). They wait until the "P2" query has gone out and the progress bar hides.
 * Then they compare the exact command list the device received with the texts and relay pictures
 * the window shows. Tests that must not see an automatic run stop Timer1 right after show(), so
 * only their own clicks reach the device.
 */
#include "simulatorprocess.h"
#include "windowrig.h"

#include "core/diag/simulationvalues.h"
#include "core/link/allgem.h"
#include "gui/diag/usimul.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

// The simulation window: its numbers, the relay pictures, and its runs against a device in
// memory and against the simulator.
class TestSimulation : public QObject {
    Q_OBJECT

private slots:
    void offset_data();
    void offset();
    void deviceInputText_data();
    void deviceInputText();
    void userNumber_data();
    void userNumber();
    void relayPictures_data();
    void relayPictures();
    void captionsFit();
    void noDrawingNoRun();
    void measuredOffsetAndClosing();
    void outputSimulation();
    void conversionErrors_data();
    void conversionErrors();
    void firstRunOnDevice();

private:
    static QString visiblePictures(const Tfsimul &window);
};

// Rows expect no value when the result falls outside the range their names give (below 0, above
// 0.2) or when either reading is NoValue. Equal readings give exactly 0, and 1.0 with 0.5 gives
// 0.11.
void TestSimulation::offset_data() {
    QTest::addColumn<double>("with");
    QTest::addColumn<double>("without");
    QTest::addColumn<double>("offset"); // -1: none
    QTest::newRow("1.0 and 0.5") << 1.0 << 0.5 << 0.11;
    QTest::newRow("equal") << 0.5 << 0.5 << 0.0;
    QTest::newRow("below 0") << 0.5 << 0.6 << -1.0;
    QTest::newRow("above 0.2") << 1.5 << 0.5 << -1.0;
    QTest::newRow("with resistor missing") << NoValue << 0.5 << -1.0;
    QTest::newRow("without resistor missing") << 1.0 << NoValue << -1.0;
}

void TestSimulation::offset() {
    QFETCH(double, with);
    QFETCH(double, without);
    QFETCH(double, offset);
    const std::optional<double> measured = SimulationValues::offsetFromReadings(with, without);
    QCOMPARE(measured.has_value(), offset >= 0.0);
    // QCOMPARE on doubles compares relative to the size of the values, which breaks down near
    // zero, as with the "equal" row's 0.0; adding 1.0 to both sides keeps the comparison
    // meaningful.
    if (measured)
        QCOMPARE(*measured + 1.0, offset + 1.0);
}

// Expected texts use a point, four decimals and a signed exponent of at least two digits. 0.2 +
// 0.15 is not exactly 0.35 in binary yet must print as 3.5000E-01, 12345.678 rounds to 1.2346E+04,
// and 1e-100 widens the exponent to three digits.
void TestSimulation::deviceInputText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.2 + 0.15") << 0.2 + 0.15 << "3.5000E-01";
    QTest::newRow("negative") << -0.0012345 << "-1.2345E-03";
    QTest::newRow("rounded") << 12345.678 << "1.2346E+04";
    QTest::newRow("zero") << 0.0 << "0.0000E+00";
    QTest::newRow("three exponent digits") << 1e-100 << "1.0000E-100";
}

void TestSimulation::deviceInputText() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(SimulationValues::deviceInputText(value), text);
}

// readUserNumber accepts only a decimal comma and ignores surrounding blanks. A point, a thousands
// separator, trailing units or empty text give no value, so "0.2" is rejected while "0,2" reads as
// 0.2.
void TestSimulation::userNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("decimal comma") << "0,2" << true << 0.2;
    QTest::newRow("negative") << "-1,5" << true << -1.5;
    QTest::newRow("whole") << "12" << true << 12.0;
    QTest::newRow("blanks around") << " 3,5 " << true << 3.5;
    QTest::newRow("point") << "0.2" << false << 0.0;
    QTest::newRow("thousands") << "1.000,5" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("text") << "abc" << false << 0.0;
    QTest::newRow("unit") << "12,5mA" << false << 0.0;
}

void TestSimulation::userNumber() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const std::optional<double> number = SimulationValues::readUserNumber(text);
    QCOMPARE(number.has_value(), ok);
    if (ok)
        QCOMPARE(*number, value);
}

// Gives the names of the eight relay pictures that are not hidden, in fixed order joined by single
// spaces, so a test can compare the whole picture state with one string. isHidden follows the show
// and hide calls on each picture rather than whether the window is on screen, so relayPictures can
// check it on a window it never shows.
QString TestSimulation::visiblePictures(const Tfsimul &window) {
    QStringList visible;
    for (const QWidget *picture :
         {window.ImageNc1, window.ImageNo1, window.ImageNc2, window.ImageNo2, window.ImageNc102,
          window.ImageNo102, window.ImageNc202, window.ImageNo202}) {
        if (!picture->isHidden())
            visible << picture->objectName();
    }
    return visible.join(QLatin1Char(' '));
}

// The rows read p2 as two bits after rounding to a whole number. Bit 0 picks the Nc over the No
// pictures ending in 1 and 102, and bit 1 does the same for those ending in 2 and 202. So 1 shows
// Nc1 but No2, and 2.5 rounds to even 2, the reverse. A missing value or one beyond 32 bits leaves
// every picture hidden.
void TestSimulation::relayPictures_data() {
    QTest::addColumn<double>("p2");
    QTest::addColumn<QString>("visible");
    QTest::newRow("3") << 3.0 << "ImageNc1 ImageNc2 ImageNc102 ImageNc202";
    QTest::newRow("0") << 0.0 << "ImageNo1 ImageNo2 ImageNo102 ImageNo202";
    QTest::newRow("1") << 1.0 << "ImageNc1 ImageNo2 ImageNc102 ImageNo202";
    QTest::newRow("2.5 to even") << 2.5 << "ImageNo1 ImageNc2 ImageNo102 ImageNc202";
    QTest::newRow("missing") << NoValue << "";
    QTest::newRow("beyond 32 bits") << 1e12 << "";
}

void TestSimulation::relayPictures() {
    QFETCH(double, p2);
    QFETCH(QString, visible);
    const auto rig = WindowRig::onFake();
    Tfsimul *window = rig->windows.fsimul;
    QCOMPARE(visiblePictures(*window), QString()); // none before the first run
    window->ShowRelays(p2);
    QCOMPARE(visiblePictures(*window), visible);
}

// The radio captions stand left of their buttons and would lose their first letters where the
// font runs wider than the window's own.
void TestSimulation::captionsFit() {
    const auto rig = WindowRig::onFake();
    Tfsimul *window = rig->windows.fsimul;
    for (QRadioButton *radio : {window->RadioButtonSimMv, window->RadioButtonSimMa}) {
        // A radio button's sizeHint width covers the indicator as well as the caption, so it is
        // the full width the button would ask for in its current font.
        QVERIFY2(radio->sizeHint().width() <= radio->width(), qPrintable(radio->text()));
        QVERIFY(radio->font().pointSizeF() >= 6.0);
    }
}

// Without a device drawing on the main window there is nothing to simulate on; every close
// still ends the simulation on the device.
void TestSimulation::noDrawingNoRun() {
    const auto rig = WindowRig::onFake();
    QVERIFY(rig->opened());
    Tfsimul *window = rig->windows.fsimul;
    // No panel of the main window was shown in this rig. So show() must leave both simulation
    // panels hidden, and Timer1 staying inactive means no run is scheduled.
    window->show();
    QVERIFY(window->Panel1->isHidden() && window->Panel2->isHidden());
    QVERIFY(!window->Timer1->isActive());
    window->close();
    // Even with no run, closing sends exactly one "res" and nothing else.
    QCOMPARE(rig->fakeCommands(), QStringList{"res"});
}

// A strain-gauge device with "Simulation Eingang" checked before showing: the automatic run
// measures the correction and simulates 0,2 mV/V with it. The title bar keeps the correction,
// "Simulation beenden" forgets it; both send "res".
void TestSimulation::measuredOffsetAndClosing() {
    const auto rig = WindowRig::onFake();
    QVERIFY(rig->opened());
    int readings = 0;
    // The answer function gets each command line. "mvv0" answers 1.5 on the first query and
    // 0.8181… afterwards, which the window turns into a correction of 0.15. Any line not in the
    // map, such as the setting command "mvv0 3.5000E-01", gets an empty answer.
    rig->device->answer = [&readings](const QByteArray &line) -> QByteArray {
        if (line == "mvv0")
            return ++readings == 1 ? "mvv0 1.5\r\n" : "mvv0 0.8181818181818182\r\n";
        const QMap<QByteArray, QByteArray> answers{
            {"mas", "mas 7.2"}, {"al1ma", "al1ma 8"}, {"al2ma", "al2ma 16"}, {"P2", "P2 3"}};
        return answers.contains(line) ? answers.value(line) + "\r\n" : QByteArray();
    };
    // Model and radio choice are set before show() because showing starts the automatic run; after
    // the click, EditMv holds 0,2, the value that gets simulated.
    rig->windows.fsimul->setModel(ModelPanel::Model::StrainGauge);
    Tfsimul *window = rig->windows.fsimul;
    window->RadioButtonSimMv->click();
    QVERIFY(window->EditMv->isEnabled() && !window->EditMa->isEnabled());
    QCOMPARE(window->EditMv->text(), QStringLiteral("0,2"));

    window->show();
    QVERIFY(!window->Panel1->isHidden() && window->Panel2->isHidden());
    // The run takes seconds. "P2" is its last query, and the hidden progress bar marks it as
    // finished before any text is read.
    QTRY_VERIFY_WITH_TIMEOUT(rig->fakeCommands().contains(QStringLiteral("P2")), 20000);
    QTRY_VERIFY(window->ProgressBar1->isHidden());

    // The correction is measured between "input 1" and "input 0". The following "mvv0" then
    // carries 0,2 plus 0.15, formatted as in deviceInputText's first row.
    QCOMPARE(rig->fakeCommands(),
             (QStringList{"input 1", "kalr 1", "mvv0", "kalr 0", "mvv0", "input 0",
                          "mvv0 3.5000E-01", "maaus 1", "mas", "al1ma", "al2ma", "P2"}));
    QCOMPARE(window->inputOffset() + 1.0, 1.15);
    // "mas 7.2" shows with three decimals in EditMa and two in EditMa2. Switch points 8 and 16
    // show with two decimals, and "P2 3" shows every Nc picture, as in relayPictures' row "3".
    QCOMPARE(window->EditMa->text(), QStringLiteral("7,200"));
    QCOMPARE(window->EditMa2->text(), QStringLiteral("7,20"));
    QCOMPARE(window->StaticTextSp1->text(), QStringLiteral("8,00"));
    QCOMPARE(window->StaticTextSP102->text(), QStringLiteral("8,00"));
    QCOMPARE(window->StaticTextSp2->text(), QStringLiteral("16,00"));
    QCOMPARE(window->StaticTextSP202->text(), QStringLiteral("16,00"));
    QCOMPARE(visiblePictures(*window), QStringLiteral("ImageNc1 ImageNc2 ImageNc102 ImageNc202"));
    QVERIFY(window->Button1->isEnabled());

    // Closing by the title bar sends "res" but leaves the measured correction in place.
    window->close();
    QCOMPARE(rig->fakeCommands().last(), QStringLiteral("res"));
    QCOMPARE(window->inputOffset() + 1.0, 1.15);

    // Stopping Timer1 right after the second show keeps a second automatic run out, so only two
    // "res" lines follow the first twelve commands. ButtonClose hides the window and clears the
    // correction to 0.
    window->show();
    window->Timer1->stop();
    window->ButtonClose->click();
    QVERIFY(window->isHidden());
    QCOMPARE(rig->fakeCommands().mid(12), (QStringList{"res", "res"}));
    QCOMPARE(window->inputOffset(), 0.0);
}

// A current-input device: no correction is measured; the output text goes to the device with
// a decimal point.
void TestSimulation::outputSimulation() {
    // No "mas" answer is listed: in output mode the window sends "mas 12.5" instead of querying
    // it.
    const auto rig = WindowRig::onFake(
        {{"mvv0", "mvv0 12.345"}, {"al1ma", "al1ma 8"}, {"al2ma", "al2ma 16.125"}, {"P2", "P2 0"}});
    QVERIFY(rig->opened());
    // With the rig set to a non-strain-gauge device and the Current model, the expected commands
    // contain no correction steps. The typed "12,5" goes out with a point.
    rig->setStrainGauge(false);
    rig->windows.fsimul->setModel(ModelPanel::Model::Current);
    Tfsimul *window = rig->windows.fsimul;
    window->RadioButtonSimMa->click();
    QVERIFY(window->EditMa2->isEnabled() && !window->EditMv2->isEnabled());
    window->EditMa2->setText(QStringLiteral("12,5"));

    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(rig->fakeCommands().contains(QStringLiteral("P2")), 15000);
    QTRY_VERIFY(window->ProgressBar1->isHidden());

    QCOMPARE(rig->fakeCommands(),
             (QStringList{"input 1", "mvv0", "maaus 0", "mas 12.5", "al1ma", "al2ma", "P2"}));
    // 12.345 read from "mvv0" fills both mV/V fields with three decimals, and 16.125 shows rounded
    // to two as 16,13. "P2 0" leaves every No picture showing.
    QCOMPARE(window->EditMv->text(), QStringLiteral("12,345"));
    QCOMPARE(window->EditMv2->text(), QStringLiteral("12,345"));
    QCOMPARE(window->StaticTextSP202->text(), QStringLiteral("16,13"));
    QCOMPARE(visiblePictures(*window), QStringLiteral("ImageNo1 ImageNo2 ImageNo102 ImageNo202"));
    window->close();
}

// Input rows expect only "input 0" before the failure; the output row expects "input 1" and the
// "mvv0" query to have gone out first.
void TestSimulation::conversionErrors_data() {
    QTest::addColumn<bool>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("input not a number") << true << "abc" << QStringList{"input 0"};
    QTest::newRow("input with a point") << true << "0.2" << QStringList{"input 0"};
    QTest::newRow("input empty") << true << "" << QStringList{"input 0"};
    // Nothing of the output goes to the device.
    QTest::newRow("output not a number") << false << "12.5x" << QStringList{"input 1", "mvv0"};
}

// The run stops at the conversion with the toolkit's message; the button stays usable and the
// progress bar goes away.
void TestSimulation::conversionErrors() {
    QFETCH(bool, input);
    QFETCH(QString, text);
    QFETCH(QStringList, sent);
    // Only "mvv0" is answered. Timer1 is stopped right after show(), so the recorded commands come
    // from the Button1 click alone.
    const auto rig = WindowRig::onFake({{"mvv0", "mvv0 4"}});
    QVERIFY(rig->opened());
    rig->setStrainGauge(false);
    rig->windows.fsimul->setModel(ModelPanel::Model::Current);
    Tfsimul *window = rig->windows.fsimul;
    window->show();
    window->Timer1->stop();
    (input ? window->RadioButtonSimMv : window->RadioButtonSimMa)->click();
    (input ? window->EditMv2 : window->EditMa2)->setText(text);

    // boxes.texts collects the message texts raised while it exists. Exactly one is expected: the
    // toolkit's conversion message with the rejected text quoted.
    MessageBoxCatcher boxes;
    window->Button1->click();

    QCOMPARE(boxes.texts,
             QStringList{QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text)});
    QCOMPARE(rig->fakeCommands(), sent);
    QVERIFY(window->Button1->isEnabled());
    QVERIFY(window->ProgressBar1->isHidden());
    window->Timer1->stop();
}

// The simulator's strain-gauge device (readings 1.0 with and 0.5 without the calibration
// resistor), opened from the menu and closed by the title bar after the automatic run.
void TestSimulation::firstRunOnDevice() {
    // A real simulator process is started and the rig opens its port. Showing the main window's
    // Panel1 gives the simulation a drawing to run on, unlike in noDrawingNoRun.
    SimulatorProcess simulator;
    QVERIFY(simulator.start());
    const auto rig = WindowRig::onPort(simulator.portPath());
    QVERIFY2(rig->opened(), qPrintable(rig->openError()));
    rig->windows.form1->Panel1->show();
    Tfsimul *window = rig->windows.fsimul;

    // The poll sets ran once the progress bar is visible, then closes the window the first time
    // the bar is hidden again. ran is checked right after Simulation1Click returns, so the run and
    // the close must both happen while that call is still handling events.
    bool ran = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, window, [&] {
        if (!window->ProgressBar1->isHidden())
            ran = true;
        else if (ran)
            window->close();
    });
    poll.start(50);
    rig->windows.form1->Simulation1Click();

    QVERIFY(ran);
    // QTRY_COMPARE waits for the simulator's log to reach the final "res". The offset of 0.11
    // matches offset_data's row for readings 1.0 and 0.5.
    QTRY_COMPARE(simulator.commands(),
                 (QStringList{"input 1", "kalr 1", "mvv0", "kalr 0", "mvv0", "input 1", "mvv0",
                              "maaus 1", "mas", "al1ma", "al2ma", "P2", "res"}));
    QCOMPARE(window->inputOffset() + 1.0, 1.11);
    QCOMPARE(window->EditMv->text(), QStringLiteral("0,390"));
    QCOMPARE(window->EditMv2->text(), QStringLiteral("0,390"));
    QCOMPARE(window->EditMa->text(), QStringLiteral("7,200"));
    QCOMPARE(window->StaticTextSp1->text(), QStringLiteral("8,00"));
    QCOMPARE(window->StaticTextSp2->text(), QStringLiteral("16,00"));
    QCOMPARE(visiblePictures(*window), QStringLiteral("ImageNc1 ImageNc2 ImageNc102 ImageNc202"));
}

// QTEST_MAIN supplies a main() that creates a QApplication, which the widget tests need.
QTEST_MAIN(TestSimulation)
#include "tst_simulation.moc"
