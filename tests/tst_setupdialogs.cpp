/*
 * Tests the switch-point dialog (Tfrelais) and the setting-range dialog (Tfeinst), either built
 * alone or opened from the main form of a full window set. Each test drives a dialog through
 * userStep strings and compares the one-line summary from relaisState or einstState with an
 * expected string, so one text check covers every list, check box and code at once. The _data
 * functions supply the rows, one per case. The tests that go through the main form set up an
 * onNextModal handler before the click that opens the dialog, and that handler does the user's
 * part while the modal is open. storedSetupIsSaid runs against a simulator process instead of an
 * in-memory setup.
 */
#include "core/link/allgem.h"
#include "core/setup/setupfields.h"
#include "gui/main/fmain1.h"
#include "setupstate.h"
#include "simulatorprocess.h"
#include "windowrig.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

using namespace setupstate;

// The switch-point and setting-range dialogs: each value control and its code list move
// together, the rules between polarities and safety mode, the reading of values, and cancel
// bringing back the moment of opening.
class TestSetupDialogs : public QObject {
    Q_OBJECT

private slots:
    void startWithDefaults();
    void relaisChoices_data();
    void relaisChoices();
    void relaisText_data();
    void relaisText();
    void einstChoices_data();
    void einstChoices();
    void einstValues_data();
    void einstValues();
    void closing_data();
    void closing();
    void unreadableListKeepsDialogClosed_data();
    void unreadableListKeepsDialogClosed();
    void storedSetupIsSaid();
};

namespace {

// A step of the user: "click:<check box or radio item>" or "choose:<list>=<item text>".
void userStep(QWidget *dialog, const QString &step) {
    // The step splits at its first colon: the action is the part before it and the target is all
    // the rest. For example, "choose:ComboBoxAl2Hy=0,1 mA" gives the action "choose" and the
    // target "ComboBoxAl2Hy=0,1 mA". Any action other than "click" is handled as a choice.
    const QString action = step.section(QLatin1Char(':'), 0, 0);
    const QString target = step.section(QLatin1Char(':'), 1);
    if (action == QLatin1String("click")) {
        // The button is found by object name. A failed QVERIFY2 only returns from this helper, so
        // the calling test goes on running but is recorded as failed, with the missing name as the
        // message.
        auto *button = dialog->findChild<QAbstractButton *>(target);
        QVERIFY2(button, qPrintable(target));
        button->click();
        return;
    }
    // Only the first '=' splits the target, so item texts with commas or spaces, such as "2,0 mA",
    // arrive whole.
    const QString name = target.section(QLatin1Char('='), 0, 0);
    auto *list = dialog->findChild<QComboBox *>(name);
    QVERIFY2(list, qPrintable(name));
    choose(list, target.section(QLatin1Char('='), 1));
}

// These are the hysteresis parts of a relaisState summary, each the list's text followed by its
// code, for both hysteresis values at 0.0. relaisChoices builds its expected strings around this.
const QString HysteresisDefaults = QStringLiteral("0,0 mA 230 | 0,0 mA 240");

} // namespace

// A freshly built dialog must match the default summaries and fixed sizes, and none of its lists
// may be editable, so values can only be picked from the items.
void TestSetupDialogs::startWithDefaults() {
    Tfrelais relais;
    Tfeinst einst;
    QCOMPARE(relaisState(relais), DefaultRelais);
    QCOMPARE(einstState(einst), DefaultEinst);
    QCOMPARE(relais.size(), QSize(734, 441));
    QCOMPARE(einst.size(), QSize(598, 440));
    for (QComboBox *list : relais.findChildren<QComboBox *>())
        QVERIFY2(!list->isEditable(), qPrintable(list->objectName()));
    for (QComboBox *list : einst.findChildren<QComboBox *>())
        QVERIFY2(!list->isEditable(), qPrintable(list->objectName()));

    // The tab key visits the controls in this order.
    const auto tabOrder = [](QWidget *dialog, const QStringList &names) {
        // The walk starts at the first named widget and follows nextInFocusChain, recording each
        // named widget the first time it is reached. The 200-step cap ends a chain that never
        // reaches every name. Comparing the result with names checks both the order and that
        // nothing was skipped.
        QStringList visited;
        QWidget *widget = dialog->findChild<QWidget *>(names.first());
        for (int i = 0; i < 200 && visited.size() < names.size(); ++i) {
            if (names.contains(widget->objectName()) && !visited.contains(widget->objectName()))
                visited << widget->objectName();
            widget = widget->nextInFocusChain();
        }
        return visited;
    };
    // In the expected order the check boxes and value lists come first, then both buttons, then
    // the code lists.
    const QStringList relaisOrder{"CheckBoxR1Pol", "CheckBoxR2Pol", "ComboBoxAl1Hy",
                                  "ComboBoxAl2Hy", "CheckBox251",   "BitBtn1",
                                  "BitBtn2",       "ComboBoxR1Pol", "ComboBoxR2Pol",
                                  "ComboBoxR1Hy",  "ComboBoxR2Hy",  "ComboBox251"};
    QCOMPARE(tabOrder(&relais, relaisOrder), relaisOrder);
    const QStringList einstOrder{"RadioGroupZD",    "ComboBoxVPotiL",  "ComboBoxVPotiR",
                                 "ComboBox0PotiL",  "ComboBoxVPotiLF", "ComboBoxVPotiRF",
                                 "ComboBox0PotiLF", "ComboBox0PotiR",  "ComboBox0PotiRF",
                                 "BitBtn1",         "BitBtn2",         "ComboBoxZD"};
    QCOMPARE(tabOrder(&einst, einstOrder), einstOrder);
}

// relay1, relay2 and safety give the starting switch points, steps are the user's actions, and
// expected is the summary afterwards.
void TestSetupDialogs::relaisChoices_data() {
    QTest::addColumn<bool>("relay1");
    QTest::addColumn<bool>("relay2");
    QTest::addColumn<bool>("safety");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    const QString h = HysteresisDefaults;
    // Starting with everything unchecked, checking the safety mode alone checks both polarity
    // boxes and sets code 251.
    QTest::newRow("safety mode checks both polarities")
        << false << false << false << QStringList{"click:CheckBox251"}
        << "[x] 211 | [x] 221 | " + h + " | [x] 251";
    QTest::newRow("clearing relay 2 clears the safety mode")
        << true << true << true << QStringList{"click:CheckBoxR2Pol"}
        << "[x] 211 | [ ] 222 | " + h + " | [ ] ---";
    QTest::newRow("212 clears relay 1 and the safety mode")
        << true << true << true << QStringList{"choose:ComboBoxR1Pol=212"}
        << "[ ] 212 | [x] 221 | " + h + " | [ ] ---";
    QTest::newRow("221 checks relay 2")
        << false << false << false << QStringList{"choose:ComboBoxR2Pol=221"}
        << "[ ] 212 | [x] 221 | " + h + " | [ ] ---";
    QTest::newRow("code 251 checks everything")
        << false << false << false << QStringList{"choose:ComboBox251=251"}
        << "[x] 211 | [x] 221 | " + h + " | [x] 251";
    QTest::newRow("code --- leaves the polarities")
        << true << true << true << QStringList{"choose:ComboBox251=---"}
        << "[x] 211 | [x] 221 | " + h + " | [ ] ---";
    // The code list and the value list move each other in both directions: code 233 selects 1,0
    // mA, and 0,1 mA selects code 241.
    QTest::newRow("233 selects 1,0 mA, 0,1 mA selects 241")
        << true << true << false
        << QStringList{"choose:ComboBoxR1Hy=233", "choose:ComboBoxAl2Hy=0,1 mA"}
        << "[x] 211 | [x] 221 | 1,0 mA 233 | 0,1 mA 241 | [ ] ---";
    // Only the last choice counts: 242 is chosen and then 240, which leaves 0,0 mA.
    QTest::newRow("2,0 mA selects 234, 240 selects 0,0 mA")
        << true << true << false
        << QStringList{"choose:ComboBoxAl1Hy=2,0 mA", "choose:ComboBoxR2Hy=242",
                       "choose:ComboBoxR2Hy=240"}
        << "[x] 211 | [x] 221 | 2,0 mA 234 | 0,0 mA 240 | [ ] ---";
}

void TestSetupDialogs::relaisChoices() {
    QFETCH(bool, relay1);
    QFETCH(bool, relay2);
    QFETCH(bool, safety);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    Tfrelais dialog;
    // Both hysteresis values start at 0.0, so any row whose steps leave them alone ends with
    // HysteresisDefaults in the middle.
    dialog.showFields(withSwitchPoints(DefaultSetupFields(), relay1, relay2, 0.0, 0.0, safety));
    for (const QString &step : steps)
        userStep(&dialog, step);
    QCOMPARE(relaisState(dialog), expected);
}

// The text is in the device print's form, one "key : value" pair per line ending in CR LF, and
// expected is the summary after showing the parsed fields.
void TestSetupDialogs::relaisText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // A checked polarity box means de-energised. Polarity 1 therefore shows unchecked, as in "both
    // energised", except that safety mode 1 checks both boxes anyway.
    QTest::newRow("safety mode overrides an energised relay 1")
        << " Relais1polatität: 1   Relais2polatität: 0\r\n Sicherheitsmodus: 1\r\n"
           " Alarm1hysterese : 0.0   Alarm2hysterese : 0.0\r\n"
        << "[x] 211 | [x] 221 | 0,0 mA 230 | 0,0 mA 240 | [x] 251";
    QTest::newRow("both energised")
        << " Relais1polatität: 1   Relais2polatität: 1\r\n Sicherheitsmodus: 0\r\n"
           " Alarm1hysterese : 0.5   Alarm2hysterese : 2\r\n"
        << "[ ] 212 | [ ] 222 | 0,5 mA 232 | 2,0 mA 244 | [ ] ---";
    QTest::newRow("0.3 mA has no item, 1 is 1,0 mA")
        << " Alarm1hysterese : 0.3   Alarm2hysterese : 1\r\n"
        << "[x] 211 | [x] 221 | <none> <none> | 1,0 mA 243 | [ ] ---";
    QTest::newRow("missing keys") << " Version: 3\r\n"
                                  << "[x] 211 | [x] 221 | <none> <none> | <none> <none> | [ ] ---";
    // Rounded to one decimal as written, not as held in binary (0.95 is 0.94999…).
    QTest::newRow("0.95 is 1,0 mA, 1.95 is 2,0 mA")
        << " Alarm1hysterese : 0.95   Alarm2hysterese : 1.95\r\n"
        << "[x] 211 | [x] 221 | 1,0 mA 233 | 2,0 mA 244 | [ ] ---";
    QTest::newRow("1.45 is 1,5 mA, no item; 0.049 is 0,0 mA")
        << " Alarm1hysterese : 1.45   Alarm2hysterese : 0.049\r\n"
        << "[x] 211 | [x] 221 | <none> <none> | 0,0 mA 240 | [ ] ---";
}

void TestSetupDialogs::relaisText() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Tfrelais dialog;
    dialog.showFields(withSwitchPoints(DefaultSetupFields(), false, false, 0.1, 0.1, false));
    const SetupFields fields = SetupFieldsFromText(text);
    dialog.showFields(fields);
    QCOMPARE(relaisState(dialog), expected);

    // The dialog shows the fields as the setup holds them.
    QCOMPARE(fields.relay1DeEnergised, dialog.CheckBoxR1Pol->isChecked());
    QCOMPARE(fields.relay2DeEnergised, dialog.CheckBoxR2Pol->isChecked());
    QCOMPARE(fields.hysteresis1Item, dialog.ComboBoxAl1Hy->currentText());
    QCOMPARE(fields.hysteresis2Item, dialog.ComboBoxAl2Hy->currentText());
    QCOMPARE(fields.safetyMode, dialog.CheckBox251->isChecked());
}

// Each row starts from a freshly built dialog with no showFields call. The summary reads: left V
// value and code | right V value and code | both zero lists | radio index and code.
void TestSetupDialogs::einstChoices_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    // Choosing 453 in one zero code list moves all four zero lists to the -0,25 / +0,75 pair.
    QTest::newRow("453 moves all four zero lists")
        << QStringList{"choose:ComboBox0PotiLF=453"}
        << "2,0 mV/V 431 | 0,83 mV/V 445 | -0,25  mV/V 453 +0,75 mV/V 453 | radio 2 415";
    QTest::newRow("upper end moves all four zero lists")
        << QStringList{"choose:ComboBox0PotiR=+1,00 mV/V"}
        << "2,0 mV/V 431 | 0,83 mV/V 445 | 0,00 mV/V 454 +1,00 mV/V 454 | radio 2 415";
    QTest::newRow("Druck/Zug selects 411")
        << QStringList{"click:RadioGroupItem1"}
        << "2,0 mV/V 431 | 0,83 mV/V 445 | -0,50  mV/V 455 +0,50 mV/V 455 | radio 1 411";
    QTest::newRow("412 selects the first radio item")
        << QStringList{"choose:ComboBoxZD=412"}
        << "2,0 mV/V 431 | 0,83 mV/V 445 | -0,50  mV/V 455 +0,50 mV/V 455 | radio 0 412";
    QTest::newRow("V potentiometer values and codes")
        << QStringList{"choose:ComboBoxVPotiL=1,5 mV/V", "choose:ComboBoxVPotiRF=443"}
        << "1,5 mV/V 432 | 1,5 mV/V 443 | -0,50  mV/V 455 +0,50 mV/V 455 | radio 2 415";
}

void TestSetupDialogs::einstChoices() {
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    Tfeinst dialog;
    for (const QString &step : steps)
        userStep(&dialog, step);
    QCOMPARE(einstState(dialog), expected);
}

void TestSetupDialogs::einstValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The arguments fill %1 to %4 in order, so right goes into %3 and left into %4, even though
    // the template prints the left line first. For example, print("1", "0.0", "0.84", "1.0")
    // prints left 1.0 (1,0 mV/V 433) and right 0.84 (no item).
    const auto print = [](const char *direction, const char *zero, const char *right,
                          const char *left) {
        return QStringLiteral(" Druckrichtung   : %1\r\n Nullpotimitte   : %2\r\n"
                              " 20mA Poti links : %4\r\n 20mA Poti rechts: %3\r\n")
            .arg(QLatin1String(direction), QLatin1String(zero), QLatin1String(right),
                 QLatin1String(left));
    };
    // zero2 is the zero-list part of the summary for centre 0.
    const QString zero2 = QStringLiteral("-0,50  mV/V 455 +0,50 mV/V 455");
    QTest::newRow("0.8333 is 0,83, 2.5 left")
        << print("1", "0.000000", "0.833300", "2.500000")
        << "2,5 mV/V 435 | 0,83 mV/V 445 | " + zero2 + " | radio 2 415";
    QTest::newRow("0.8 and 1.2 have no item")
        << print("1", "0.0", "0.8", "1.2")
        << "<none> <none> | <none> <none> | " + zero2 + " | radio 2 415";
    QTest::newRow("0.84 has no item")
        << print("1", "0.0", "0.84", "1.0")
        << "1,0 mV/V 433 | <none> <none> | " + zero2 + " | radio 2 415";
    QTest::newRow("1.45 is 1,5 and 0.95 is 1,0")
        << print("1", "0.0", "0.95", "1.45")
        << "1,5 mV/V 432 | 1,0 mV/V 442 | " + zero2 + " | radio 2 415";
    // Direction -1 selects radio item 0 with code 412, and centre -0.5 selects the -1,00 / 0,00
    // pair with code 451.
    QTest::newRow("direction -1 and centre -0.5")
        << print("-1", "-0.5", "1.5", "1.5")
        << "1,5 mV/V 432 | 1,5 mV/V 443 | -1,00 mV/V 451 0,00 mV/V 451 | radio 0 412";
    // Direction 4 ends on the same radio item and code as direction 1. Centre 0.6 lands on the
    // 0,00 / +1,00 pair.
    QTest::newRow("direction 4 takes the last radio item, centre 0.6")
        << print("4", "0.6", "0.5", "2.0")
        << "2,0 mV/V 431 | 0,5 mV/V 441 | 0,00 mV/V 454 +1,00 mV/V 454 | radio 2 415";
    QTest::newRow("direction -2, centre 0.1 rounds to the middle")
        << print("-2", "0.1", "0.5", "2.0")
        << "2,0 mV/V 431 | 0,5 mV/V 441 | " + zero2 + " | radio <none> <none>";
    QTest::newRow("centre 1.0 has no item")
        << print("0", "1.0", "0.5", "2.0")
        << "2,0 mV/V 431 | 0,5 mV/V 441 | <none> <none> <none> <none> | radio 1 411";
    // Values that fit no integer leave their field empty and the rest is applied.
    QTest::newRow("direction 2147483647")
        << print("2147483647", "0.25", "0.5", "2.0")
        << "2,0 mV/V 431 | 0,5 mV/V 441 | -0,25  mV/V 453 +0,75 mV/V 453 | radio <none> <none>";
    QTest::newRow("direction beyond 32 bits")
        << print("1e12", "0.25", "0.5", "2.0")
        << "2,0 mV/V 431 | 0,5 mV/V 441 | -0,25  mV/V 453 +0,75 mV/V 453 | radio <none> <none>";
    QTest::newRow("centre missing, direction missing")
        << QStringLiteral(" 20mA Poti links : 2.0\r\n 20mA Poti rechts: 0.5\r\n")
        << "2,0 mV/V 431 | 0,5 mV/V 441 | <none> <none> <none> <none> | radio <none> <none>";
    QTest::newRow("centre beyond 32 bits")
        << print("0", "3e9", "0.5", "2.0")
        << "2,0 mV/V 431 | 0,5 mV/V 441 | <none> <none> <none> <none> | radio 1 411";
}

// Beyond the summary, the parsed indices and texts must equal the radio group's item index, the
// left zero list's index and the V lists' texts.
void TestSetupDialogs::einstValues() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Tfeinst dialog;
    const SetupFields fields = SetupFieldsFromText(text);
    dialog.showFields(fields);
    QCOMPARE(einstState(dialog), expected);

    QCOMPARE(fields.pressureIndex, dialog.RadioGroupZD->itemIndex());
    QCOMPARE(fields.zeroIndex, dialog.ComboBox0PotiL->currentIndex());
    QCOMPARE(fields.vPotiLeftItem, dialog.ComboBoxVPotiL->currentText());
    QCOMPARE(fields.vPotiRightItem, dialog.ComboBoxVPotiR->currentText());
}

// Five ways of closing are tried on each dialog, and only "OK" keeps the edits. The extra row
// checks that OK without any step still marks the setup as changed.
void TestSetupDialogs::closing_data() {
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("closeBy");
    QTest::addColumn<bool>("kept");
    const QStringList relaisSteps{"click:CheckBox251", "choose:ComboBoxR1Hy=233",
                                  "choose:ComboBoxAl2Hy=2,0 mA"};
    const QStringList einstSteps{"choose:ComboBox0PotiLF=453", "choose:ComboBoxVPotiL=1,0 mV/V",
                                 "choose:ComboBoxVPotiRF=441", "choose:ComboBoxZD=412"};
    for (const char *by : {"Abbrechen", "Esc", "Enter", "close box", "OK"}) {
        const QString closeBy = QLatin1String(by);
        const bool kept = closeBy == QLatin1String("OK");
        QTest::addRow("switch points, %s", qPrintable(closeBy))
            << "Tfrelais" << relaisSteps << closeBy << kept;
        QTest::addRow("setting ranges, %s", qPrintable(closeBy))
            << "Tfeinst" << einstSteps << closeBy << kept;
    }
    QTest::newRow("switch points, OK without change")
        << "Tfrelais" << QStringList() << "OK" << true;
}

void TestSetupDialogs::closing() {
    QFETCH(QString, dialogName);
    QFETCH(QStringList, steps);
    QFETCH(QString, closeBy);
    QFETCH(bool, kept);

    // Here both dialogs belong to a full window set with a main form rather than standing alone.
    const auto rig = WindowRig::make({{}, true});
    const WindowSet &windows = rig->windows;
    Tform1 *form = rig->form();
    // A state other than the default, so that a restore to the default would show.
    setSwitchPoints(*windows.setup, false, true, 0.5, 0.1, false);
    setRanges(*windows.setup, 0, -0.25, 1.5, 2.5);
    // The summary covers both dialogs, so a change that leaks into the dialog not opened also
    // shows.
    const auto state = [&] {
        return relaisState(*windows.frelais) + " // " + einstState(*windows.feinst);
    };
    const QString before = state();

    QString changed;
    QWidget *shown = nullptr;
    // The handler is registered before the click that opens the dialog. By the time the click
    // returns, the modal has been handled and hidden, which the checks after it rely on.
    onNextModal(this, [&](QWidget *modal) {
        shown = modal;
        for (const QString &step : steps)
            userStep(modal, step);
        // changed is read from the window set's dialogs while the modal is still open. It must
        // differ from before exactly when steps were taken.
        changed = state();
        if (closeBy == QLatin1String("Esc"))
            QTest::keyClick(modal, Qt::Key_Escape);
        else if (closeBy == QLatin1String("Enter"))
            QTest::keyClick(modal, Qt::Key_Return);
        else if (closeBy == QLatin1String("close box"))
            modal->close();
        else
            modal->findChild<QPushButton *>(closeBy == QLatin1String("OK") ? "BitBtn2" : "BitBtn1")
                ->click();
    });
    if (dialogName == QLatin1String("Tfrelais"))
        form->Relais1Click();
    else
        form->EinstellbereichNullpunktKennwert1Click();

    QVERIFY(shown);
    QCOMPARE(shown->objectName(), dialogName);
    QVERIFY(!shown->isVisible());
    QCOMPARE(changed == before, steps.isEmpty());
    // OK keeps the state seen before closing. Every other way brings back the state from before
    // opening, and the status panel changes only after OK.
    QCOMPARE(state(), kept ? changed : before);
    QCOMPARE(form->statusPanelText(1),
             kept ? QStringLiteral("Setup geändert") : QStringLiteral("default Setup"));
}

// Each row names the dialog to open and the list in the main form that is left without a value.
void TestSetupDialogs::unreadableListKeepsDialogClosed_data() {
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<QString>("emptyList");
    QTest::newRow("switch points") << "Tfrelais"
                                   << "ComboBoxAl2Hy";
    QTest::newRow("setting ranges") << "Tfeinst"
                                    << "ComboBoxVPotiR";
}

// Without a value in the list the moment of opening could not be brought back on cancel.
void TestSetupDialogs::unreadableListKeepsDialogClosed() {
    QFETCH(QString, dialogName);
    QFETCH(QString, emptyList);
    const auto rig = WindowRig::make({{}, true});
    const WindowSet &windows = rig->windows;
    Tform1 *form = rig->form();
    SetupFields fields = windows.setup->fields();
    (emptyList == QLatin1String("ComboBoxAl2Hy") ? fields.hysteresis2Item : fields.vPotiRightItem)
        .clear();
    windows.setup->set(fields, windows.setup->origin());
    // The form's own list has no current item once its field is empty.
    QCOMPARE(form->findChild<QComboBox *>(emptyList)->currentIndex(), -1);

    QString message;
    QString shownName;
    onNextModal(this, [&](QWidget *modal) {
        shownName = modal->objectName();
        // If the modal is not a message box, message stays empty and the comparison after the
        // click fails.
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            message = box->text();
        modal->close();
    });
    if (dialogName == QLatin1String("Tfrelais"))
        form->Relais1Click();
    else
        form->EinstellbereichNullpunktKennwert1Click();
    // The cleared value surfaces as a float-parsing message about an empty string. That message
    // box is the modal shown, never the dialog itself, and the status stays "default Setup".
    QCOMPARE(message, QStringLiteral("'' ist kein gültiger Gleitkommawert"));
    QVERIFY(shownName != dialogName);
    QCOMPARE(form->statusPanelText(1), QStringLiteral("default Setup"));
}

// The dialogs' setup once the device holds it: a write the device took whole is said in the
// status line, and the setup field no longer says "Setup geändert" but where the setup is
// stored; so it stays through "Trennen" and "Verbinden". A comparison before a write that finds
// the device holding the setup says so in the field too (and writes nothing).
void TestSetupDialogs::storedSetupIsSaid() {
    // The simulated device runs as type X2, and the rig connects to its port.
    SimulatorProcess device;
    QVERIFY(device.start({QStringLiteral("--type"), QStringLiteral("X2")}));
    const auto rig = WindowRig::make({{device.portPath()}});
    Tform1 *form = rig->form();
    // Remembered between runs: written without comparing first, whatever a run before left.
    form->VorDemSchreibenVergleichen1->setChecked(false);
    // Unchecking again on exit, even after a failed check, keeps a run from leaving comparison
    // switched on for the next one.
    const auto compareNoMore =
        qScopeGuard([form] { form->VorDemSchreibenVergleichen1->setChecked(false); });
    form->BitBtnVerbindenClick();
    QVERIFY(form->isConnected());
    // Opens the switch-point dialog from the form, applies the steps and presses OK. Afterwards
    // the setup field must say "Setup geändert".
    const auto editSwitchPoints = [&](const QStringList &steps) {
        onNextModal(this, [&steps](QWidget *modal) {
            for (const QString &step : steps)
                userStep(modal, step);
            modal->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click();
        });
        form->Relais1Click();
        QCOMPARE(form->statusPanelText(1), QStringLiteral("Setup geändert"));
    };
    const QString stored = QStringLiteral("Setup im KT 290 gespeichert (F.Nr 2901)");
    // The confirmation ends with the time of the write as HH:MM:SS followed by "Uhr".
    const QRegularExpression confirmed(
        QStringLiteral("^Setup vollständig in den KT 290 geschrieben, \\d\\d:\\d\\d:\\d\\d Uhr$"));
    MessageBoxCatcher boxes;

    // The first write goes out without a comparison, so "swr1" reaches the device, the status line
    // confirms it, and the setup field names where the setup is stored.
    editSwitchPoints({QStringLiteral("choose:ComboBoxAl1Hy=1,0 mA")});
    form->BitBtnDownloadClick();
    QVERIFY(device.commands().contains(QStringLiteral("swr1")));
    QVERIFY2(confirmed.match(form->statusPanelText(0)).hasMatch(),
             qPrintable(form->statusPanelText(0)));
    QCOMPARE(form->statusPanelText(1), stored);

    // The same button first disconnects ("getrennt") and then connects again, and the stored text
    // survives both.
    form->BitBtnVerbindenClick();
    QCOMPARE(form->statusPanelText(0), QStringLiteral("getrennt"));
    QCOMPARE(form->statusPanelText(1), stored);
    form->BitBtnVerbindenClick();
    QCOMPARE(form->statusPanelText(0), QStringLiteral("Verbunden mit KT 290 an COM1"));
    QCOMPARE(form->statusPanelText(1), stored);

    // "OK" without a change: "Setup geändert", though the device holds it.
    editSwitchPoints({});
    // With comparison switched on, the download sends only "spr". The device already holds the
    // setup, so nothing is written, one message box says so, and the setup field goes back from
    // "Setup geändert" to the stored text.
    form->VorDemSchreibenVergleichen1->setChecked(true);
    const qsizetype commandsBefore = device.commands().size();
    form->BitBtnDownloadClick();
    QCOMPARE(device.commands().mid(commandsBefore), QStringList{QStringLiteral("spr")});
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Das Setup im KT 290 stimmt mit dem "
                                                     "Eingestellten überein. Es wurde nichts "
                                                     "geschrieben.")});
    QCOMPARE(form->statusPanelText(0), QStringLiteral("Verbunden mit KT 290 an COM1"));
    QCOMPARE(form->statusPanelText(1), stored);
}

QTEST_MAIN(TestSetupDialogs)
#include "tst_setupdialogs.moc"
