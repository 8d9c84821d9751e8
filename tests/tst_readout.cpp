/*
 * Checks how the device's identity answers are read, against a device held in memory. readVersions
 * splits a version answer into software and hardware version, and errorText turns an error number
 * into its display text. readType works out the model from a chain of questions: "inpmv" first,
 * then "inpv" or, for old models, "p0". Each row also checks which questions were put and in what
 * order, retries included.
 */
#include "core/device/devicereadout.h"
#include "core/link/allgem.h"
#include "core/link/deviceprotocol.h"
#include "core/link/portnames.h"
#include "core/link/ucom.h"
#include "fakeserialport.h"

#include <QtTest>

// The reading of the device's identity answers, against a device in memory.
class TestReadout : public QObject {
    Q_OBJECT

private slots:
    void versions_data();
    void versions();
    void errorTexts();
    void deviceType_data();
    void deviceType();
};

// The software version is taken from behind "SW-Version" and the hardware version from behind
// "HW-Version", with blanks trimmed and leading text skipped.
void TestReadout::versions_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("sw");
    QTest::addColumn<QString>("hw");
    QTest::newRow("both") << "SW-Version V1.03\r\nHW-Version 2"
                          << "V1.03"
                          << "2";
    QTest::newRow("blanks around") << "xx SW-Version   V1.03 \r\n HW-Version  2 "
                                   << "V1.03"
                                   << "2";
    QTest::newRow("no hardware version") << "SW-Version V1.03\r\n"
                                         << "V1.03"
                                         << "";
    // Without a line break after the software version, neither version is read.
    QTest::newRow("no CR after software version") << "SW-Version V1.03 HW-Version 2"
                                                  << ""
                                                  << "";
    // The hardware version is read only together with a software version, so neither is read here.
    QTest::newRow("no software version") << "HW-Version 2\r\n"
                                         << ""
                                         << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestReadout::versions() {
    QFETCH(QString, answer);
    QFETCH(QString, sw);
    QFETCH(QString, hw);
    ReadoutView view;
    DeviceReadout::readVersions(answer, view);
    QCOMPARE(view.swVersion, sw);
    QCOMPARE(view.hwVersion, hw);
}

// Known numbers give their text padded with a blank on each side; 0 and 9 fall to the unknown
// text.
void TestReadout::errorTexts() {
    QCOMPARE(DeviceReadout::errorText(1), QStringLiteral(" Fehler 1: Brückenwiderstand zu klein "));
    QCOMPARE(DeviceReadout::errorText(3),
             QStringLiteral(" Fehler 3: Brückensignal überschritten "));
    QCOMPARE(DeviceReadout::errorText(6),
             QStringLiteral(" Fehler 6: Brückenmittenspannung zu klein "));
    QCOMPARE(DeviceReadout::errorText(0), QStringLiteral(" unbekannter Fehler "));
    QCOMPARE(DeviceReadout::errorText(9), QStringLiteral(" unbekannter Fehler "));
}

// An "inpmv" of 1 means X1 at once; 0 or 2 leads to "inpv", where 0 means X2 and 1 or no answer
// means 03. With no "inpmv" answer, "p0" decides between 01 and 02.
void TestReadout::deviceType_data() {
    QTest::addColumn<QByteArray>("inpmv");
    QTest::addColumn<QByteArray>("inpv");
    QTest::addColumn<QByteArray>("p0");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<bool>("panel1");
    QTest::addColumn<bool>("panel2");
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("X1") << QByteArray("1") << QByteArray() << QByteArray()
                        << "KT 290.X1 - DMS-Schaltverstärker" << true << false
                        << QStringList{"inpmv"};
    QTest::newRow("X2") << QByteArray("0") << QByteArray("0") << QByteArray()
                        << "KT 290.X2 - Strom-Schaltverstärker" << false << true
                        << QStringList{"inpmv", "inpv"};
    QTest::newRow("03") << QByteArray("0") << QByteArray("1") << QByteArray() << "KT 290.03"
                        << false << false << QStringList{"inpmv", "inpv"};
    // "inpv" gets no answer, so it is asked twice, and the model still comes out as 03.
    QTest::newRow("03 without inpv")
        << QByteArray("2") << QByteArray() << QByteArray() << "KT 290.03" << false << false
        << QStringList{"inpmv", "inpv", "inpv"};
    // "inpmv" is asked twice without an answer before "p0" is tried: 6 has bit value 2 set, so
    // this is 01.
    QTest::newRow("01") << QByteArray() << QByteArray() << QByteArray("6")
                        << "KT 290.01 - DMS-Schaltverstärker" << true << false
                        << QStringList{"inpmv", "inpmv", "p0"};
    QTest::newRow("02") << QByteArray() << QByteArray() << QByteArray("1")
                        << "KT 290.02 - Strom-Schaltverstärker" << false << true
                        << QStringList{"inpmv", "inpmv", "p0"};
    // The old models tell their input by bit value 2 of "p0" alone.
    QTest::newRow("01 by bit value 2")
        << QByteArray() << QByteArray() << QByteArray("2") << "KT 290.01 - DMS-Schaltverstärker"
        << true << false << QStringList{"inpmv", "inpmv", "p0"};
    QTest::newRow("02 with bit value 4")
        << QByteArray() << QByteArray() << QByteArray("4") << "KT 290.02 - Strom-Schaltverstärker"
        << false << true << QStringList{"inpmv", "inpmv", "p0"};
    // A "p0" of 1e12 does not fit in 32 bits, so no type is named and both panels stay hidden.
    QTest::newRow("p0 beyond 32 bits") << QByteArray() << QByteArray() << QByteArray("1e12") << ""
                                       << false << false << QStringList{"inpmv", "inpmv", "p0"};
}

void TestReadout::deviceType() {
    QFETCH(QByteArray, inpmv);
    QFETCH(QByteArray, inpv);
    QFETCH(QByteArray, p0);
    QFETCH(QString, typeText);
    QFETCH(bool, panel1);
    QFETCH(bool, panel2);
    QFETCH(QStringList, asked);

    qputenv("VTK290_PORTS", "/fake/1");
    auto port = std::make_unique<FakeSerialPort>();
    FakeSerialPort *device = port.get();
    // A line that has a non-empty value gets it back as "line value" with CR LF; an empty value
    // leaves the device silent, so that question goes unanswered.
    const QMap<QByteArray, QByteArray> values{{"inpmv", inpmv}, {"inpv", inpv}, {"p0", p0}};
    device->answer = [&values](const QByteArray &line) {
        const QByteArray value = values.value(line);
        return value.isEmpty() ? QByteArray() : line + ' ' + value + "\r\n";
    };
    ComLink link(std::move(port));
    link.setPortLocations(PortNames::locations());
    // Short timing keeps the retries of unanswered questions from slowing the test.
    link.setTiming(ShortTiming());
    DeviceProtocol protocol(link);
    QCOMPARE(link.ComOpen(QStringLiteral("COM1"), 19200), QString());

    ReadoutView view;
    DeviceReadout(protocol).readType(view);
    QCOMPARE(view.typeText, typeText);
    QCOMPARE(view.showStrainGaugePanel, panel1);
    QCOMPARE(view.showCurrentPanel, panel2);
    // The strain-gauge mark follows the strain-gauge panel in every row.
    QCOMPARE(view.strainGauge, panel1);
    QStringList commands;
    // The commands are compared as text so that the order and the repeats of the questions can be
    // checked.
    for (const QByteArray &command : device->commands)
        commands << QString::fromLatin1(command);
    QCOMPARE(commands, asked);
    qunsetenv("VTK290_PORTS");
}

QTEST_GUILESS_MAIN(TestReadout)
#include "tst_readout.moc"
