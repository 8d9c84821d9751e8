/*
 * Checks that the program's texts appear in German and fit their controls under DejaVu Sans.
 * initTestCase loads the German translations and maps four font families onto DejaVu Sans;
 * qtTextsAreGerman then checks texts that come from Qt and the system. For textsFit, each data row
 * holds a Prepare function that fills and shows one window of a fresh WindowRig. roomsOf turns
 * every visible control into its texts and the rectangle the style leaves for them, and the test
 * measures each text against that rectangle with the control's own font metrics.
 * valueTooLongKeepsItsStart checks how a main-window value field aligns a text too long for it.
 */
#include "core/link/allgem.h"
#include "gui/diag/servicerecorddialog.h"
#include "gui/diag/ulive.h"
#include "gui/diag/ulogfile.h"
#include "gui/diag/usimul.h"
#include "gui/diag/ustatus.h"
#include "gui/help/uinfo.h"
#include "gui/help/upotikontr.h"
#include "gui/main/fmain1.h"
#include "gui/main/germantexts.h"
#include "gui/main/umehr.h"
#include "gui/setup/ueinst.h"
#include "gui/setup/urelais.h"
#include "gui/widgets/formcontrols.h"
#include "windowrig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// How a window is brought into the state to be looked at: its values set, then shown.
using Prepare = std::function<QWidget *(WindowSet &windows)>;

// The values a read-out writes into the main window's fields, in the read-out's own format.
struct Readout {
    QString type;
    QString input;
    QString output;
    QString switchPoint;
};

// Fills the main window as a read-out would. It puts fixed texts in the version, StaticTextFnr and
// StaticTextSetupsperre labels, the input value in both input labels, the output in both output
// labels and one switch point in all four. Exactly one of Panel1 and Panel2 is shown, chosen by
// strainGauge.
QWidget *showMainWindow(WindowSet &windows, const Readout &values, bool strainGauge) {
    Tform1 *form = windows.form1;
    form->StaticTextTyp->setText(values.type);
    form->StaticTextHwVersion->setText(QStringLiteral("HW-Version 2.0"));
    form->StaticTextSwVersion->setText(QStringLiteral("SW-Version 3.12"));
    form->StaticTextFnr->setText(QStringLiteral("2147483647"));
    form->StaticTextSetupsperre->setText(QStringLiteral("ein"));
    for (QLabel *input : {form->StaticTextMv, form->StaticTextMv02})
        input->setText(values.input);
    for (QLabel *output : {form->StaticTextMa, form->StaticTextMa02})
        output->setText(values.output);
    for (QLabel *point :
         {form->StaticTextSp1, form->StaticTextSp2, form->StaticTextSP102, form->StaticTextSP202})
        point->setText(values.switchPoint);
    form->Panel1->setVisible(strainGauge);
    form->Panel2->setVisible(!strainGauge);
    form->show();
    return form;
}

// Makes a Prepare for a window that needs no values. The pointer to a WindowSet member picks which
// window of the rig is shown, so one template serves every plain dialog row.
template <typename Window> Prepare dialog(Window *WindowSet::*member) {
    return [member](WindowSet &windows) -> QWidget * {
        QWidget *window = windows.*member;
        window->show();
        return window;
    };
}

// What a control shows and the room it has for it, in the control's font; empty for controls
// without text.
struct Room {
    QString text;
    QRect rect;
    // Alignment and wrap flags handed to QFontMetrics::boundingRect; without Qt::TextWordWrap the
    // text is measured unwrapped.
    int flags = 0;
};

// Removes each '&' and then steps past the character that moved into its place. So "Datei&name:"
// becomes "Dateiname:", and a doubled "&&" leaves one '&', as a shown caption does.
QString withoutShortcutMark(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&'))
            text.remove(i, 1);
    }
    return text;
}

// Returns one Room per text a control shows. For a label, that is its contents rectangle inside
// the margin, with its alignment and wrap flags. For a button, it is the content area as the style
// computes it; each combo box item is set against the edit field, and each menu bar item against
// its own geometry. Any other control yields an empty list and is not measured.
QList<Room> roomsOf(const QWidget *control) {
    if (const auto *label = qobject_cast<const QLabel *>(control)) {
        const int m = label->margin();
        const int wrap = label->wordWrap() ? int(Qt::TextWordWrap) : 0;
        return {{label->text(), label->contentsRect().adjusted(m, m, -m, -m),
                 int(label->alignment()) | wrap}};
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        // The content sub-element depends on the button kind. Only an autoDefault push button gets
        // the feature flag, so the style computes its contents rect as it does when drawing that
        // button.
        if (qobject_cast<const QCheckBox *>(button))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton *>(button))
            element = QStyle::SE_RadioButtonContents;
        else if (const auto *push = qobject_cast<const QPushButton *>(button);
                 push && push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        QRect rect = button->style()->subElementRect(element, &option, button);
        // The style's rect still includes the icon; moving the left edge past the icon width plus
        // a 4-pixel gap leaves only the caption's room, e.g. a 16-pixel icon takes 20 pixels.
        if (!button->icon().isNull())
            rect.setLeft(rect.left() + button->iconSize().width() + 4);
        return {{withoutShortcutMark(button->text()), rect, 0}};
    }
    if (const auto *list = qobject_cast<const QComboBox *>(control)) {
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.editable = list->isEditable();
        option.frame = list->hasFrame();
        // Every item is measured against the edit field, since any of them can become the shown
        // one.
        const QRect rect = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, list);
        QList<Room> rooms;
        for (int i = 0; i < list->count(); ++i)
            rooms << Room{list->itemText(i), rect, 0};
        return rooms;
    }
    if (const auto *menu = qobject_cast<const QMenuBar *>(control)) {
        QList<Room> rooms;
        // An item the bar has no room for gets no place in it.
        for (QAction *action : menu->actions())
            rooms << Room{withoutShortcutMark(action->text()), menu->actionGeometry(action), 0};
        return rooms;
    }
    return {};
}

} // namespace

// Registers Prepare with the meta-type system so it can be a QTest data column and be read back by
// QFETCH.
Q_DECLARE_METATYPE(Prepare)

// Every text the program shows is German and whole, under Debian's default fonts.
class TestTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void qtTextsAreGerman();
    void textsFit_data();
    void textsFit();
    void valueTooLongKeepsItsStart();
};

void TestTexts::initTestCase() {
    QVERIFY2(loadGermanTexts(*qApp), "Qt's German translations are missing "
                                     "(Debian package qt6-translations-l10n)");
    // The windows ask for fonts of another system, which a Debian desktop replaces by DejaVu
    // Sans, its default and among the widest. The measurements are made with it even where other
    // replacements are installed.
    const QString debianFont = QStringLiteral("DejaVu Sans");
    // The application font is set to DejaVu Sans too, so controls without a family of their own
    // are measured in it as well.
    QFont applicationFont = QApplication::font();
    applicationFont.setFamily(debianFont);
    QApplication::setFont(applicationFont);
    // Each requested family is substituted and then resolved through QFontInfo. If DejaVu Sans is
    // not what actually resolves, later widths would be measured in another font, so setup stops
    // here.
    for (const char *family : {"MS Sans Serif", "Arial", "Tahoma", "System"}) {
        QFont::insertSubstitution(QLatin1String(family), debianFont);
        const QFontInfo resolved{QFont(QLatin1String(family))};
        QVERIFY2(resolved.family() == debianFont,
                 qPrintable(QStringLiteral("%1 resolves to %2, not to DejaVu Sans "
                                           "(Debian package fonts-dejavu-core)")
                                .arg(QLatin1String(family), resolved.family())));
    }
}

void TestTexts::qtTextsAreGerman() {
    // A standard button's caption comes from Qt's own translation, so "Abbrechen" shows the German
    // Qt texts are active.
    QMessageBox question(QMessageBox::Question, QStringLiteral("Bestätigung"), QStringLiteral("?"),
                         QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(question.button(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));

    QFileDialog files(nullptr, QStringLiteral("Einstellung öffnen"));
    // Only the non-native dialog is built from Qt widgets, whose labels can be found by object
    // name.
    files.setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(files.findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(),
             QStringLiteral("Suchen in:"));
    QCOMPARE(files.findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text(),
             QStringLiteral("Datei&name:"));

    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList commands;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            commands << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    QVERIFY2(commands.contains(QStringLiteral("&Rückgängig")), qPrintable(commands.join(", ")));
    QVERIFY2(commands.contains(QStringLiteral("Alles auswählen")), qPrintable(commands.join(", ")));

    // The system's reason inside the program's own error boxes.
    QTemporaryDir dir;
    QFile folder(dir.path());
    // Opening a directory and opening a missing file both fail, and errorString must give the
    // German system message for each.
    QVERIFY(!folder.open(QIODevice::ReadOnly));
    QCOMPARE(folder.errorString(), QStringLiteral("die zu öffnende Datei ist ein Verzeichnis"));
    QFile missing(dir.filePath(QStringLiteral("fehlt.txt")));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QCOMPARE(missing.errorString(),
             QStringLiteral("Die Datei oder das Verzeichnis konnte nicht gefunden werden"));

    // The file dialogs' dates, as their file model writes them.
    QFile dated(dir.filePath(QStringLiteral("datum.txt")));
    QVERIFY(dated.open(QIODevice::WriteOnly));
    QVERIFY(dated.setFileTime(QDateTime(QDate(2026, 12, 10), QTime(14, 5)),
                              QFileDevice::FileModificationTime));
    dated.close();
    // QFileSystemModel fills itself in the background, so QTRY_VERIFY waits until column 3, the
    // modification date, has a text for the file.
    QFileSystemModel model;
    model.setRootPath(dir.path());
    QModelIndex entry;
    QTRY_VERIFY((entry = model.index(dated.fileName(), 3)).isValid() &&
                !model.data(entry).toString().isEmpty());
    // Expected form: day, month and two-digit year, then hours and minutes.
    QCOMPARE(model.data(entry).toString(), QStringLiteral("10.12.26 14:05"));
}

void TestTexts::textsFit_data() {
    QTest::addColumn<Prepare>("prepare");
    const QString x1 = QStringLiteral("KT 290.X1 - DMS-Schaltverstärker");
    const QString x2 = QStringLiteral("KT 290.X2 - Strom-Schaltverstärker");
    // The widest a read-out writes: negative values, and the exponent form of a device that
    // answers with a number beyond five digits (here the largest single-precision number).
    const Readout strainGauge{x1, FormatFixed(-10.0, 5, 3) + "mV/V", FormatFixed(20.5, 5, 2) + "mA",
                              FormatFixed(-16.5, 5, 2) + "mA"};
    const Readout current{x2, FormatFixed(-12.345, 5, 2) + "mA", FormatFixed(-10.0, 5, 2) + "mA",
                          FormatFixed(16.5, 5, 2) + "mA"};
    const double huge = -3.4028e38;
    const Readout exponent{x2, FormatFixed(huge, 5, 3) + "mV/V", FormatFixed(huge, 5, 2) + "mA",
                           FormatFixed(huge, 5, 2) + "mA"};
    // These two checks pin FormatFixed's output: -10.0 with three decimals gives "-10,000", and
    // huge switches to "-3,4028E+38". This way the rows measure the widest texts they are meant
    // to.
    QCOMPARE(strainGauge.input, QStringLiteral("-10,000mV/V"));
    QCOMPARE(exponent.input, QStringLiteral("-3,4028E+38mV/V"));

    // Each Prepare captures the read-outs by value, since the rows run after this function has
    // returned.
    QTest::newRow("main window, strain-gauge panel")
        << Prepare([=](WindowSet &windows) { return showMainWindow(windows, strainGauge, true); });
    QTest::newRow("main window, current panel")
        << Prepare([=](WindowSet &windows) { return showMainWindow(windows, current, false); });
    QTest::newRow("main window, exponent form, strain-gauge panel")
        << Prepare([=](WindowSet &windows) { return showMainWindow(windows, exponent, true); });
    QTest::newRow("main window, exponent form, current panel")
        << Prepare([=](WindowSet &windows) { return showMainWindow(windows, exponent, false); });
    QTest::newRow("main window, setup from a file in a deep folder")
        << Prepare([=](WindowSet &windows) {
               windows.form1->setStatusPanelText(
                   1, QStringLiteral("Setup aus Datei /home/techniker/Dokumente/Anlagen/Nord/"
                                     "anlage.txt"));
               return showMainWindow(windows, strainGauge, true);
           });
    QTest::newRow("switch points") << dialog(&WindowSet::frelais);
    QTest::newRow("setting ranges") << dialog(&WindowSet::feinst);
    QTest::newRow("second copy question") << dialog(&WindowSet::fmehr);
    QTest::newRow("status report") << dialog(&WindowSet::fstatus);
    QTest::newRow("log") << dialog(&WindowSet::flogfile);
    // Timer1 is stopped so no run rewrites the texts. Panel2 is shown explicitly so its labels are
    // measured, and all four switch-point labels get the exponent text.
    QTest::newRow("simulation") << Prepare([=](WindowSet &windows) -> QWidget * {
        windows.fsimul->setModel(ModelPanel::Model::StrainGauge);
        Tfsimul *window = windows.fsimul;
        window->show();
        window->Timer1->stop();
        window->Panel2->show();
        for (QLabel *point : {window->StaticTextSp1, window->StaticTextSp2, window->StaticTextSP102,
                              window->StaticTextSP202})
            point->setText(exponent.switchPoint);
        return window;
    });
    // The live view gets the exponent read-out and one text in each status label before it is
    // measured.
    QTest::newRow("live view") << Prepare([=](WindowSet &windows) -> QWidget * {
        Tflive *window = windows.flive;
        window->show();
        window->StaticTextEingang->setText(exponent.input);
        window->StaticTextAusgang->setText(exponent.output);
        window->StaticTextRelais1->setText(QStringLiteral("stromlos"));
        window->StaticTextRelais2->setText(QStringLiteral("erregt"));
        window->ComboZeitraum->setCurrentIndex(window->ComboZeitraum->count() - 1);
        window->StaticTextZustand->setText(QStringLiteral("Kalibrierung läuft"));
        window->ButtonAnhalten->setText(QStringLiteral("Anhalten"));
        return window;
    });
    // The dialog is parented to form1, so it is destroyed together with the rig's windows.
    QTest::newRow("service record form") << Prepare([](WindowSet &windows) -> QWidget * {
        auto *form = new ServiceRecordDialog(ServiceRecordForm(), windows.form1);
        form->show();
        return form;
    });
    QTest::newRow("about box") << dialog(&WindowSet::aboutBox);
    QTest::newRow("potentiometer window") << dialog(&WindowSet::fpotikontr);

    // The windows' own push buttons all fit as they are; one that does not gets a smaller font.
    const QString caption = QStringLiteral("Übernehmen");
    const QRect narrow(10, 10, 56, 26);
    {
        QWidget probe;
        const QPushButton *button = makeButton(&probe, "probe", caption, narrow);
        const int room = roomsOf(button).value(0).rect.width();
        QVERIFY2(QFontMetrics(button->font()).horizontalAdvance(caption) > room,
                 "the caption fits its button already");
    }
    // fitCaptions runs on the new window before show(), and textsFit then expects the shrunk
    // caption to fit.
    QTest::newRow("push button too narrow for its caption")
        << Prepare([=](WindowSet &windows) -> QWidget * {
               auto *window = new QWidget(windows.form1, Qt::Window);
               window->resize(100, 50);
               makeButton(window, "ButtonSchmal", caption, narrow);
               fitCaptions(window);
               window->show();
               return window;
           });
}

// Every label, button, check box, radio button, list item, menu bar item and value field of the
// window shows its text whole in its font, in width and in height (descenders included).
void TestTexts::textsFit() {
    QFETCH(Prepare, prepare);
    const auto rig = WindowRig::make({{}, true});
    QWidget *window = prepare(rig->windows);
    // Drawn as the user sees it: value fields choose their font when drawn.
    window->grab();

    QStringList cut;
    int looked = 0;
    // findChildren searches the whole tree under the window, so controls inside panels are
    // included.
    for (const QWidget *control : window->findChildren<QWidget *>()) {
        // isVisibleTo skips controls hidden within the window, such as the panel not shown for the
        // current model.
        if (!control->isVisibleTo(window))
            continue;
        const QFontMetrics metrics(control->font());
        for (const Room &room : roomsOf(control)) {
            if (room.text.isEmpty())
                continue;
            ++looked;
            // boundingRect lays the text out in the room with its flags, and its height includes
            // the descent. Wrapped text uses the wrapped width, while single lines use
            // horizontalAdvance, the full advance of the string. E.g. a caption advancing 60
            // pixels in a 56-pixel room is recorded as cut.
            const QRect needed = metrics.boundingRect(room.rect, room.flags, room.text);
            const int width = room.flags & Qt::TextWordWrap ? needed.width()
                                                            : metrics.horizontalAdvance(room.text);
            if (width > room.rect.width() || needed.height() > room.rect.height())
                cut << QStringLiteral("%1 \"%2\": needs %3 x %4, has %5 x %6")
                           .arg(control->objectName(), room.text)
                           .arg(width)
                           .arg(needed.height())
                           .arg(room.rect.width())
                           .arg(room.rect.height());
        }
    }
    // looked > 0 keeps a row from passing only because nothing was measured, for example when a
    // window showed no text at all.
    QVERIFY(looked > 0);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

// A value too long for any readable font keeps its sign and first digit in view.
void TestTexts::valueTooLongKeepsItsStart() {
    const auto rig = WindowRig::make({{}, true});
    const WindowSet &windows = rig->windows;
    QLabel *field = windows.form1->StaticTextMv;
    windows.form1->Panel1->show();
    windows.form1->show();
    // Drawing through grab() updates the field's font and alignment for its text. The long value
    // must end up left-aligned, with at least its sign and first digit inside the contents
    // rectangle.
    field->setText(QStringLiteral("-9,8765432109876543210E+300mV/V"));
    windows.form1->grab();
    QVERIFY(field->alignment() & Qt::AlignLeft);
    const QFontMetrics metrics(field->font());
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("-9")) < field->contentsRect().width());

    // A short value drawn again goes back to centred alignment.
    field->setText(QStringLiteral("-1,000mV/V"));
    windows.form1->grab();
    QVERIFY(field->alignment() & Qt::AlignHCenter);
}

// The program's own start: German dates are chosen before the application object is made.
int main(int argc, char *argv[]) {
    // QTEST_MAIN constructs the application itself and leaves no place for this earlier call, so
    // main is written out; the keypad-navigation macro repeats a step QTEST_MAIN also takes.
    useGermanDates();
    QApplication app(argc, argv);
    QTEST_DISABLE_KEYPAD_NAVIGATION
    TestTexts test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_texts.moc"
