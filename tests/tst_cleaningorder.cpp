#include "core/link/deviceprotocol.h"
#include "core/link/portnames.h"
#include "core/link/ucom.h"
#include "fakeserialport.h"

#include <QtTest>

// The answer to the line-cleaning CR against the question's own, told apart by when each came
// (real timing, a device in memory). Two answers 0.3 s apart arrive together when the process is
// held up that long, so this test runs alone (RUN_SERIAL), not beside the suite's busiest start.
class TestCleaningOrder : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleaningAnswerComesFirst_data();
    void cleaningAnswerComesFirst();

private:
    FakeSerialPort *m_port = nullptr;
    std::unique_ptr<ComLink> m_link;
    std::unique_ptr<DeviceProtocol> m_protocol;
};

void TestCleaningOrder::init() {
    qputenv("VTK290_PORTS", "/fake/1");
    auto port = std::make_unique<FakeSerialPort>();
    m_port = port.get();
    m_link = std::make_unique<ComLink>(std::move(port));
    m_link->setPortLocations(PortNames::locations());
    m_protocol = std::make_unique<DeviceProtocol>(*m_link);
    QCOMPARE(m_link->ComOpen(QStringLiteral("COM1"), 19200), QString());
}

void TestCleaningOrder::cleanup() {
    m_protocol.reset();
    m_link.reset();
    qunsetenv("VTK290_PORTS");
}

void TestCleaningOrder::cleaningAnswerComesFirst_data() {
    QTest::addColumn<int>("slowerMs"); // how much later the question's answer comes
    QTest::newRow("both alike") << 0;
    // Beyond the device's own gap, within the polling steps of the two lines' arrival.
    QTest::newRow("question's answer a little slower") << 170;
}

// A device that answers every line 0.55 s after its CR, the empty line of the cleaning CR with a
// text of its own: that text comes first and is not the question's answer; the question's own
// answer, as late after the question as the first came after the cleaning or a little later, is.
void TestCleaningOrder::cleaningAnswerComesFirst() {
    QFETCH(int, slowerMs);
    m_port->answerEmptyLines = true;
    m_port->answer = [this, slowerMs](const QByteArray &line) {
        const bool cleaning = line.isEmpty();
        const QByteArray text = cleaning ? "Unbekannt\r\n" : "KT290 V1.03\r\n";
        QTimer::singleShot(550 + (cleaning ? 0 : slowerMs), Qt::PreciseTimer, m_port,
                           [this, text] { m_port->incoming += text; });
        return QByteArray();
    };
    QCOMPARE(m_protocol->DeviceQuery(QStringLiteral("Name")), QStringLiteral("KT290 V1.03"));
    QCOMPARE(m_port->commands, QList<QByteArray>{"Name"});
}

QTEST_GUILESS_MAIN(TestCleaningOrder)
#include "tst_cleaningorder.moc"
