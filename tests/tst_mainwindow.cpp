/*
 * Checks the main window Tform1 as WindowRig builds it: the child windows it creates and their
 * order, the geometry and text of named controls, its start state and menu actions, the Timer1
 * progress animation, the port scan, closing, and the second-copy question driven by InstanceMark
 * and InstanceCheck. init builds a fresh rig for every test and cleanup destroys it, so nothing
 * carries over from one test to the next. Tests that set VTK290_PORTS or hand over an
 * InstanceCheck undo that before they end. The last three tests build their own rig, in which the
 * other windows appear only later: after the main window is drawn, after a menu item is chosen, or
 * after the start check runs.
 */
#include "core/system/instancecheck.h"
#include "core/system/instancemark.h"
#include "gui/main/umehr.h"
#include "windowrig.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// The main window as the program starts: every control under its name, in its place, in its
// start state; the progress animation; the question before a second copy runs.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowsCreatedInOrder();
    void controlsInPlace_data();
    void controlsInPlace();
    void startState();
    void contactPicturesStacked();
    void menuItems_data();
    void menuItems();
    void progressBarCyclesWhileVisible();
    void progressBarWrapsAfter100();
    void scanAsksEightPortsAt19200();
    void closingClosesPort();
    void secondCopyIsAsked_data();
    void secondCopyIsAsked();
    void noQuestionWhenAlone_data();
    void noQuestionWhenAlone();
    void otherWindowsFollowTheShownMainWindow();
    void firstClickMakesItsWindow_data();
    void firstClickMakesItsWindow();
    void unshownMainWindowStillAsksSecondCopy();

private:
    // Rebuilt by init for every test and released by cleanup.
    std::unique_ptr<WindowRig> m_rig;
    // Points at the current rig's fake port, so it is only meaningful between init and cleanup.
    FakeSerialPort *m_port = nullptr;
};

void TestMainWindow::init() {
    // As the program starts: the question before a second copy runs is asked.
    m_rig = WindowRig::make({{}, true});
    m_port = m_rig->device;
}

void TestMainWindow::cleanup() {
    m_rig.reset();
}

// Only direct children of form1 that are windows count here, and file dialogs are left out. The
// resulting names are compared in the order children() returns them.
void TestMainWindow::windowsCreatedInOrder() {
    const QStringList expected{"Tfpotikontr", "TAboutBox", "Tfeinst", "Tfrelais", "Tflogfile",
                               "Tfsimul",     "Tfstatus",  "Tfmehr",  "Tflive"};
    QStringList created;
    for (QObject *child : m_rig->windows.form1->children()) {
        if (child->isWidgetType() && static_cast<QWidget *>(child)->isWindow() &&
            !qobject_cast<QFileDialog *>(child))
            created << child->objectName();
    }
    QCOMPARE(created, expected);
    QCOMPARE(m_rig->windows.form1->windowTitle(),
             QStringLiteral("Schaltverstärker KT 290 / Serviceprogramm vtk290"));
    QCOMPARE(m_rig->windows.form1->centralWidget()->size(), QSize(922, 539));
}

// A width of -1 marks a control whose size is not checked, only its top-left corner. The text
// column is compared for labels and push buttons only.
void TestMainWindow::controlsInPlace_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("Image1") << "Image1" << QRect(24, 7, 221, 60) << "";
    QTest::newRow("ImageHintergrund") << "ImageHintergrund" << QRect(24, 72, 307, 176) << "";
    QTest::newRow("Bevel1") << "Bevel1" << QRect(23, 264, 891, 153) << "";
    QTest::newRow("StaticTextTyp") << "StaticTextTyp" << QRect(144, 280, 201, 17) << "";
    QTest::newRow("StaticTextHwVersion") << "StaticTextHwVersion" << QRect(144, 304, 201, 17) << "";
    QTest::newRow("StaticTextSwVersion") << "StaticTextSwVersion" << QRect(144, 328, 201, 17) << "";
    QTest::newRow("StaticTextFnr") << "StaticTextFnr" << QRect(144, 352, 201, 17) << "";
    QTest::newRow("StaticTextSetupsperre")
        << "StaticTextSetupsperre" << QRect(144, 376, 201, 17) << "";
    QTest::newRow("MemoSetup") << "MemoSetup" << QRect(372, 311, 418, 89) << "";
    QTest::newRow("BitBtnAktualisieren")
        << "BitBtnAktualisieren" << QRect(760, 359, 129, 49) << "Aktualisieren";
    QTest::newRow("BitBtnUpload") << "BitBtnUpload" << QRect(300, 423, 153, 25)
                                  << "Setup vom Gerät lesen";
    QTest::newRow("BitBtnDownload")
        << "BitBtnDownload" << QRect(468, 423, 153, 25) << "Setup im Gerät speichern";
    QTest::newRow("BitBtnVerbinden") << "BitBtnVerbinden" << QRect(20, 424, 97, 25) << "Verbinden";
    QTest::newRow("ButtonBeenden") << "ButtonBeenden" << QRect(766, 423, 123, 25) << "Beenden";
    QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(0, 503, 922, 17) << "";
    QTest::newRow("StatusBar1") << "StatusBar1" << QRect(0, 520, 922, 19) << "";
    QTest::newRow("Panel1") << "Panel1" << QRect(377, 8, 513, 250) << "";
    QTest::newRow("Panel2") << "Panel2" << QRect(344, 4, 570, 256) << "";
    QTest::newRow("Image01") << "Image01" << QRect(6, 4, 491, 236) << "";
    QTest::newRow("StaticTextMv") << "StaticTextMv" << QRect(36, 43, 60, 17) << "";
    // The mA readouts start with eight blanks, not with an empty text.
    QTest::newRow("StaticTextMa") << "StaticTextMa" << QRect(59, 135, 50, 17) << "        ";
    QTest::newRow("StaticTextSp1") << "StaticTextSp1" << QRect(343, 70, 50, 17) << "";
    QTest::newRow("StaticTextSp2") << "StaticTextSp2" << QRect(343, 158, 50, 17) << "";
    QTest::newRow("Image02") << "Image02" << QRect(6, 5, 555, 245) << "";
    QTest::newRow("StaticTextMv02") << "StaticTextMv02" << QRect(122, 60, 60, 17) << "";
    QTest::newRow("StaticTextMa02") << "StaticTextMa02" << QRect(114, 145, 50, 17) << "        ";
    QTest::newRow("StaticTextSP102") << "StaticTextSP102" << QRect(399, 78, 50, 17) << "";
    QTest::newRow("StaticTextSP202") << "StaticTextSP202" << QRect(399, 165, 50, 17) << "";
    QTest::newRow("Label7") << "Label7" << QRect(48, 280, -1, -1) << "Typ";
    QTest::newRow("Label2") << "Label2" << QRect(48, 304, -1, -1) << "Hardwareversion";
    QTest::newRow("Label5") << "Label5" << QRect(48, 328, -1, -1) << "Softwareversion";
    QTest::newRow("Label6") << "Label6" << QRect(48, 352, -1, -1) << "F.Nr";
    QTest::newRow("Label1") << "Label1" << QRect(48, 376, -1, -1) << "Setupsperre";
    QTest::newRow("Label3") << "Label3" << QRect(360, 376, -1, -1)
                            << "Setupsperre über Taste T1 ein- und ausschalten";
    // The error label shows its own name as its text until something replaces it.
    QTest::newRow("LabelFehler") << "LabelFehler" << QRect(401, 289, -1, -1) << "LabelFehler";
}

void TestMainWindow::controlsInPlace() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    auto *widget = m_rig->windows.form1->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // With a negative width only the position is compared. For example, Label7 only needs pos() ==
    // (48, 280).
    if (geometry.width() < 0)
        QCOMPARE(widget->pos(), geometry.topLeft());
    else
        QCOMPARE(widget->geometry(), geometry);
    // Images, panels and bars have no text, so the text column is ignored for them.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), text);
}

void TestMainWindow::startState() {
    Tform1 *form = m_rig->windows.form1;
    // findChild is dereferenced directly, so a renamed control makes the test crash rather than
    // fail with a message.
    for (const char *hidden : {"Panel1", "Panel2", "LabelFehler", "ProgressBar1", "MemoSetup"})
        QVERIFY2(form->findChild<QWidget *>(QLatin1String(hidden))->isHidden(), hidden);
    for (const char *disabled : {"BitBtnAktualisieren", "BitBtnUpload", "BitBtnDownload"})
        QVERIFY2(!form->findChild<QWidget *>(QLatin1String(disabled))->isEnabled(), disabled);
    QVERIFY(form->findChild<QWidget *>(QStringLiteral("BitBtnVerbinden"))->isEnabled());
    QCOMPARE(form->statusPanelText(0), QStringLiteral("getrennt"));
    QCOMPARE(form->statusPanelText(1), QStringLiteral("default Setup"));
    QVERIFY(form->isStrainGaugeModel());
    // The memo holds the default setup in 18 lines. Its first line (version, place, checksum) and
    // its last line (the first potentiometer) pin down the contents.
    const QStringList memo = form->MemoSetup->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(memo.size(), 18);
    QCOMPARE(memo.first().trimmed(), QStringLiteral("Version: 3   Ort: 4   Prüfsumme: 82, 0x52"));
    QVERIFY(memo.last().startsWith(QLatin1String(" poti[0]: 5135")));
    QCOMPARE(form->ProgressBar1->minimum(), 0);
    QCOMPARE(form->ProgressBar1->maximum(), 100);
    // Timer1 at 100 ms is the tick that drives the progress bar checked below.
    QCOMPARE(form->findChild<QTimer *>(QStringLiteral("Timer1"))->interval(), 100);
}

void TestMainWindow::contactPicturesStacked() {
    Tform1 *form = m_rig->windows.form1;
    // The NO pictures sit at fixed places on top of their NC counterparts. All eight pictures
    // start hidden and share one size, 24 by 35.
    QCOMPARE(form->ImageNo1->pos(), QPoint(400, 37));
    QCOMPARE(form->ImageNo2->pos(), QPoint(399, 168));
    QCOMPARE(form->ImageNo102->pos(), QPoint(455, 46));
    QCOMPARE(form->ImageNo202->pos(), QPoint(455, 177));
    for (QWidget *picture :
         {form->ImageNc1, form->ImageNo1, form->ImageNc2, form->ImageNo2, form->ImageNc102,
          form->ImageNo102, form->ImageNc202, form->ImageNo202}) {
        QVERIFY2(picture->isHidden(), qPrintable(picture->objectName()));
        QCOMPARE(picture->size(), QSize(24, 35));
    }
}

void TestMainWindow::menuItems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("ffnen1") << "ffnen1"
                            << "Öffnen" << true;
    QTest::newRow("Speichern1") << "Speichern1"
                                << "Speichern" << true;
    QTest::newRow("Beenden1") << "Beenden1"
                              << "Beenden" << true;
    QTest::newRow("Einstellbereich") << "EinstellbereichNullpunktKennwert1"
                                     << "Einstellbereich Nullpunkt, Kennwert" << true;
    QTest::newRow("Relais1") << "Relais1"
                             << "Schaltpunkte" << true;
    QTest::newRow("Default1") << "Default1"
                              << "Default" << true;
    // Logfile, Simulation, Status and Live-Anzeige start disabled; every other item listed here
    // starts enabled.
    QTest::newRow("Logfile1") << "Logfile1"
                              << "Logfile" << false;
    QTest::newRow("Simulation1") << "Simulation1"
                                 << "Simulation" << false;
    QTest::newRow("Status1") << "Status1"
                             << "Status" << false;
    QTest::newRow("LiveAnzeige1") << "LiveAnzeige1"
                                  << "Live-Anzeige" << false;
    QTest::newRow("Info1") << "Info1"
                           << "Info" << true;
    QTest::newRow("Betriebsanleitung1") << "Betriebsanleitung1"
                                        << "Betriebsanleitung anzeigen" << true;
}

void TestMainWindow::menuItems() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    auto *action = m_rig->windows.form1->findChild<QAction *>(name);
    QVERIFY2(action, qPrintable(name));
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->isEnabled(), enabled);
}

// Timer1Timer moves the bar by 2 per tick only while the bar is visible. Three hidden ticks leave
// it at 0, three visible ticks give 6, and a tick at 100 wraps it to 0.
void TestMainWindow::progressBarCyclesWhileVisible() {
    Tform1 *form = m_rig->windows.form1;
    form->show();
    form->ProgressBar1->setValue(0);
    for (int i = 0; i < 3; ++i)
        form->Timer1Timer();
    QCOMPARE(form->ProgressBar1->value(), 0); // hidden: no movement
    form->ProgressBar1->show();
    for (int i = 0; i < 3; ++i)
        form->Timer1Timer();
    QCOMPARE(form->ProgressBar1->value(), 6);
    form->ProgressBar1->setValue(100);
    form->Timer1Timer();
    QCOMPARE(form->ProgressBar1->value(), 0);
    // Inside a wait the timer moves the bar on its own (on a busy machine its ticks may come
    // late, so the waits go on until three have come or three seconds have passed).
    QElapsedTimer clock;
    clock.start();
    while (form->ProgressBar1->value() < 6 && clock.elapsed() < 3000)
        WaitSeconds(0.1);
    QVERIFY(form->ProgressBar1->value() >= 6);
}

// One cycle: 2, 4, … 100, then 0 again.
void TestMainWindow::progressBarWrapsAfter100() {
    Tform1 *form = m_rig->windows.form1;
    form->show();
    form->ProgressBar1->setValue(0);
    form->ProgressBar1->show();
    QList<int> seen;
    // Starting from 0, fifty ticks reach 100, the 51st wraps to 0 and the 52nd gives 2. That is
    // why 52 values are expected.
    for (int i = 0; i < 52; ++i) {
        form->Timer1Timer();
        seen << form->ProgressBar1->value();
    }
    QList<int> expected;
    for (int value = 2; value <= 100; value += 2)
        expected << value;
    expected << 0 << 2;
    QCOMPARE(seen, expected);
}

void TestMainWindow::scanAsksEightPortsAt19200() {
    // The fake reports only /fake/9 as existing, yet each of the eight listed paths must be opened
    // once, each at 19200 baud.
    qputenv("VTK290_PORTS", "/fake/1;/fake/2;/fake/3;/fake/4;/fake/5;/fake/6;/fake/7;/fake/8");
    m_port->existingPaths = QStringList{QStringLiteral("/fake/9")};
    MessageBoxCatcher answerer;
    m_rig->windows.form1->BitBtnVerbinden->click();
    QCOMPARE(m_port->openBaudRates, QList<int>(8, 19200));
    qunsetenv("VTK290_PORTS");
}

void TestMainWindow::closingClosesPort() {
    qputenv("VTK290_PORTS", "/fake/1");
    // An empty result is the success case, so the fake port at /fake/1 is open before Beenden is
    // clicked.
    QCOMPARE(m_rig->link->ComOpen(QStringLiteral("COM1"), 19200), QString());
    m_rig->windows.form1->show();
    m_rig->windows.form1->ButtonBeenden->click();
    // One click on Beenden both closes the open port and hides the window.
    QVERIFY(!m_rig->link->ComHandleValid());
    QVERIFY(!m_rig->windows.form1->isVisible());
    qunsetenv("VTK290_PORTS");
}

// Each row names the push button clicked in Tfmehr. BitBtn1 keeps this copy running; BitBtn2 and
// the close box end it, leaving the main window hidden.
void TestMainWindow::secondCopyIsAsked_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("keepsRunning");
    QTest::newRow("Ja") << "BitBtn1" << true;
    QTest::newRow("Nein") << "BitBtn2" << false;
    QTest::newRow("close box") << "" << false;
}

void TestMainWindow::secondCopyIsAsked() {
    QFETCH(QString, answer);
    QFETCH(bool, keepsRunning);
    QTemporaryDir marks;
    // otherCopy takes its mark first and finds no one else, so it is the other copy the check will
    // find.
    InstanceMark otherCopy(marks.path());
    QVERIFY(!otherCopy.acquireAndCheckOthers());
    InstanceCheck check(marks.path());
    m_rig->windows.form1->setInstanceCheck(&check);

    // USER is set so that the name shown in the question's Label4 is known in advance.
    qputenv("USER", "techniker");
    QString shownName;
    // 300 ms gives the start check time to show the question. If the question is not visible yet,
    // nothing is answered, shownName stays empty and the compare below fails.
    QTimer::singleShot(300, this, [&] {
        Tfmehr *question = m_rig->windows.fmehr;
        if (!question->isVisible())
            return;
        shownName = question->Label4->text();
        if (answer.isEmpty())
            question->reject();
        else
            question->findChild<QPushButton *>(answer)->click();
    });
    m_rig->windows.form1->show();
    // The start check runs from Timer2, so Timer2 stopping means the check, and any question it
    // asked, is over.
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->windows.form1->Timer2->isActive(), 2000);
    QTRY_VERIFY(!m_rig->windows.fmehr->isVisible());
    QCOMPARE(shownName, QStringLiteral("techniker"));
    QCOMPARE(m_rig->windows.form1->isVisible(), keepsRunning);
    // The check lives in this stack frame, so form1 must drop the pointer before the check goes
    // out of scope.
    m_rig->windows.form1->setInstanceCheck(nullptr);
}

void TestMainWindow::noQuestionWhenAlone_data() {
    QTest::addColumn<QString>("otherCopy");
    QTest::addColumn<bool>("checkHandedOver");
    QTest::newRow("after another copy ended") << "ended" << true;
    QTest::newRow("a crashed copy's mark") << "crashed" << true;
    // A window made without the program's start (tests, benchmark, screenshots).
    QTest::newRow("another copy runs, no check") << "running" << false;
}

void TestMainWindow::noQuestionWhenAlone() {
    QFETCH(QString, otherCopy);
    QFETCH(bool, checkHandedOver);
    QTemporaryDir marks;
    // A copy that runs holds its mark where every copy of this user looks (the test's own
    // runtime folder).
    InstanceMark running;
    // In the running row the mark stays held in the default location for the whole test, but no
    // check is handed over, so no question may appear.
    if (otherCopy == QLatin1String("running")) {
        QVERIFY(!running.acquireAndCheckOthers());
    } else {
        // endedCopy goes out of scope at the end of this block and stands for a copy that ended
        // before this one starts.
        InstanceMark endedCopy(marks.path());
        QVERIFY(!endedCopy.acquireAndCheckOthers());
    }
    // The mark of a copy that crashed: its owner process no longer exists.
    QFile crashed(marks.filePath(QStringLiteral("vtk290-999999-dead.lock")));
    if (otherCopy == QLatin1String("crashed")) {
        QVERIFY(crashed.open(QIODevice::WriteOnly));
        crashed.write("999999\nvtk290\n\n");
        crashed.close();
    }
    InstanceCheck check(marks.path());
    // Only the ended and crashed rows give form1 a check. In the running row the window starts
    // without one.
    if (checkHandedOver)
        m_rig->windows.form1->setInstanceCheck(&check);
    bool asked = false;
    // The callback rejects the question either way, so a wrongly shown question cannot block the
    // test.
    QTimer::singleShot(300, this, [&] {
        asked = m_rig->windows.fmehr->isVisible();
        m_rig->windows.fmehr->reject();
    });
    m_rig->windows.form1->show();
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->windows.form1->Timer2->isActive(), 2000);
    // The extra 400 ms outlasts the 300 ms single shot, so asked has been set before it is read.
    QTest::qWait(400);
    QVERIFY(!asked);
    QVERIFY(m_rig->windows.form1->isVisible());
    // In the crashed row the check has removed the dead copy's mark. In the other rows the file
    // was never written.
    QVERIFY(!crashed.exists());
    // The check that was handed over has set this copy's mark: a later copy is asked.
    if (checkHandedOver)
        QVERIFY(InstanceMark(marks.path()).acquireAndCheckOthers());
    m_rig->windows.form1->setInstanceCheck(nullptr);
}

// The main window of the program's start shows before the other windows exist; they follow once
// it is drawn, in their order, each once, with the start's wiring.
void TestMainWindow::otherWindowsFollowTheShownMainWindow() {
    // This rig is built so that the other windows wait for the main window to be drawn. made
    // counts how often they have been made.
    auto rig = WindowRig::make({{}, true, true});
    const auto madeWindows = [&rig] {
        QStringList names;
        for (QObject *child : rig->windows.form1->children())
            if (child->isWidgetType() && static_cast<QWidget *>(child)->isWindow() &&
                !qobject_cast<QFileDialog *>(child))
                names << child->objectName();
        return names;
    };
    QCOMPARE(madeWindows(), QStringList());
    QVERIFY(!rig->windows.fmehr && !rig->windows.flive && !rig->windows.setupActions);
    QCOMPARE(rig->made, 0);
    // Drawing alone makes them (the second-copy question's timer would as well).
    rig->windows.form1->Timer2->stop();
    rig->windows.form1->show();
    // Waiting for exposure makes sure a paint has actually happened before the windows are
    // checked.
    QVERIFY(QTest::qWaitForWindowExposed(rig->windows.form1));
    QTRY_VERIFY(rig->windows.isComplete());
    QCOMPARE(madeWindows(), QStringList({"Tfpotikontr", "TAboutBox", "Tfeinst", "Tfrelais",
                                         "Tflogfile", "Tfsimul", "Tfstatus", "Tfmehr", "Tflive"}));
    QCOMPARE(rig->made, 1);
    // Drawn again: nothing is made twice.
    rig->windows.form1->repaint();
    QTest::qWait(50);
    QCOMPARE(madeWindows().size(), 9);
    QCOMPARE(rig->made, 1);
}

void TestMainWindow::firstClickMakesItsWindow_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::newRow("Info") << "Info1" << "TAboutBox";
    QTest::newRow("Schaltpunkte") << "Relais1" << "Tfrelais";
    QTest::newRow("Einstellbereich") << "EinstellbereichNullpunktKennwert1" << "Tfeinst";
}

// A menu item chosen before the other windows are made opens its window at once.
void TestMainWindow::firstClickMakesItsWindow() {
    QFETCH(QString, item);
    QFETCH(QString, window);
    auto rig = WindowRig::make({{}, true, true});
    QVERIFY(!rig->windows.isComplete());
    QString opened;
    // The zero-delay single shot runs inside the modal dialog's event loop once trigger() opens
    // the dialog. It records the dialog's name and rejects it, so that trigger() returns.
    QTimer::singleShot(0, this, [&opened] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = modal->objectName();
            static_cast<QDialog *>(modal)->reject();
        }
    });
    auto *action = rig->windows.form1->findChild<QAction *>(item);
    QVERIFY(action && action->isEnabled());
    action->trigger();
    QCOMPARE(opened, window);
    // The click made the whole set of windows once, not just the window it opened.
    QCOMPARE(rig->made, 1);
}

// A main window that is not drawn (started minimised) still has the other windows made, and the
// second-copy question is asked.
void TestMainWindow::unshownMainWindowStillAsksSecondCopy() {
    auto rig = WindowRig::make({{}, true, true});
    QTemporaryDir marks;
    InstanceMark otherCopy(marks.path());
    QVERIFY(!otherCopy.acquireAndCheckOthers());
    InstanceCheck check(marks.path());
    rig->windows.form1->setInstanceCheck(&check);
    QString asked;
    QTimer answer;
    // The timer repeats every 20 ms because the question appears at a moment the test cannot
    // predict.
    connect(&answer, &QTimer::timeout, this, [&asked] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            asked = modal->objectName();
            static_cast<QDialog *>(modal)->accept();
        }
    });
    answer.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(!rig->windows.form1->Timer2->isActive(), 2000);
    QTRY_COMPARE(asked, QStringLiteral("Tfmehr"));
    // Even though form1 is never shown, all windows exist by the time the question has been
    // answered.
    QVERIFY(rig->windows.isComplete());
    rig->windows.form1->setInstanceCheck(nullptr);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
