/*
 * Tests ComLink against FakeSerialPort, a port held in memory. Before each test, init builds a
 * fresh link around a fake port and points VTK290_PORTS at two paths, of which only /fake/1
 * exists. It then opens COM1 at 19200, which must succeed. Each test drives the link through
 * ComPoll, ComFlushTx, ComSendText, ComOpen and ComClose. It then checks what the fake recorded:
 * its writes with their times, the command lines, and the paths it was asked to open. Tests that
 * need other port setups build their own links.
 */
#include "core/link/portnames.h"
#include "core/link/ucom.h"
#include "fakeserialport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// The serial link against a port in memory.
class TestLink : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pollMovesAtMost255Bytes();
    void pollMapsBytesToLatin1();
    void flushWritesAtMost998();
    void flushWaitsForEmptyOutputQueue();
    void sendPacesCharacters();
    void sendWaitsForQueuedBytes();
    void sendWithoutPortOrTextReturnsAtOnce();
    void openEmptiesTextsCloseKeepsThem();
    void openOfMissingPortFailsAndClosesPrevious();
    void lostPortIsClosed();
    void portsAreHandedToTheLink();
    void networkAddressesGoToTheNetworkPort();
    void waitProcessesEvents();

private:
    FakeSerialPort *m_port = nullptr;
    std::unique_ptr<ComLink> m_link;
};

void TestLink::init() {
    // COM1 and COM2 resolve to these two entries in order; with only /fake/1 marked as existing
    // below, COM2 is listed but cannot open.
    qputenv("VTK290_PORTS", "/fake/1:/fake/2");
    auto port = std::make_unique<FakeSerialPort>();
    // The raw pointer is kept before ownership moves into the link, so it stays valid only until
    // cleanup resets m_link.
    m_port = port.get();
    m_port->existingPaths = {QStringLiteral("/fake/1")};
    m_link = std::make_unique<ComLink>(std::move(port));
    m_link->setPortLocations(PortNames::locations());
    QCOMPARE(m_link->ComOpen(QStringLiteral("COM1"), 19200), QString());
}

void TestLink::cleanup() {
    m_link.reset();
    qunsetenv("VTK290_PORTS");
}

// 300 waiting bytes take two polls: the first moves 255, the second the remaining 45 (255 + 45 =
// 300), and a third finds nothing.
void TestLink::pollMovesAtMost255Bytes() {
    m_port->incoming = QByteArray(300, 'a');
    m_link->ComPoll();
    QCOMPARE(m_link->ComRxText.size(), 255);
    m_link->ComPoll();
    QCOMPARE(m_link->ComRxText.size(), 300);
    m_link->ComPoll();
    QCOMPARE(m_link->ComRxText.size(), 300);
}

void TestLink::pollMapsBytesToLatin1() {
    m_port->incoming = QByteArray("\xE4\x00\xFF", 3);
    m_link->ComPoll();
    // The explicit length keeps the embedded NUL, so the check sees that byte 0x00 arrives as a
    // character and does not end the text.
    const QChar expected[] = {QChar(0xE4), QChar(0), QChar(0xFF)};
    QCOMPARE(m_link->ComRxText, QString(expected, 3));
}

// 1200 characters give a single write of 998 bytes, leaving 1200 - 998 = 202 queued; the leading
// 0xE4 checks that it leaves as one Latin-1 byte.
void TestLink::flushWritesAtMost998() {
    m_link->ComTxText = QString(1200, QLatin1Char('x'));
    m_link->ComTxText[0] = QChar(0xE4);
    m_link->ComFlushTx();
    QCOMPARE(m_port->writes.size(), 1);
    QCOMPARE(m_port->writes.first().bytes.size(), 998);
    QCOMPARE(m_port->writes.first().bytes.at(0), '\xE4');
    QCOMPARE(m_link->ComTxText.size(), 202);
}

void TestLink::flushWaitsForEmptyOutputQueue() {
    // While the fake reports bytes still queued for output, a flush must write nothing and keep
    // the whole text for later.
    m_port->pendingOutput = 3;
    m_link->ComTxText = QStringLiteral("abc");
    m_link->ComFlushTx();
    QVERIFY(m_port->writes.isEmpty());
    QCOMPARE(m_link->ComTxText, QStringLiteral("abc"));
}

void TestLink::sendPacesCharacters() {
    m_link->ComSendText(QStringLiteral("Name\r"));
    QCOMPARE(m_port->writes.size(), 5);
    // Each of the 5 characters of "Name\r" is its own write, and consecutive writes lie about 50
    // ms apart (49 to under 150 ms).
    for (int i = 1; i < m_port->writes.size(); ++i) {
        const qint64 gap = m_port->writes.at(i).atMs - m_port->writes.at(i - 1).atMs;
        QVERIFY2(gap >= 49 && gap < 150, qPrintable(QString::number(gap)));
    }
    QCOMPARE(m_port->commands, QList<QByteArray>{"Name"});
}

// Bytes still in the output queue (a network port's negotiation) leave first; each character
// then goes alone and its pause counts from when it left.
void TestLink::sendWaitsForQueuedBytes() {
    m_port->pendingOutput = 14;
    qsizetype writtenWhileQueued = -1;
    // This fires only if ComSendText runs the event loop while it waits; it notes how many writes
    // happened before the queue drained, then drains it.
    QTimer::singleShot(30, Qt::PreciseTimer, m_port, [&] {
        writtenWhileQueued = m_port->writes.size();
        m_port->pendingOutput = 0;
    });
    m_link->ComSendText(QStringLiteral("\rN"));
    QCOMPARE(writtenWhileQueued, 0);
    QCOMPARE(m_port->writes.size(), 2);
    QCOMPARE(m_port->writes.at(0).bytes, QByteArray("\r"));
    QCOMPARE(m_port->writes.at(1).bytes, QByteArray("N"));
    const qint64 gap = m_port->writes.at(1).atMs - m_port->writes.at(0).atMs;
    QVERIFY2(gap >= 49, qPrintable(QString::number(gap)));
}

// Under 40 ms for both calls shows that neither empty text nor a closed port waits out the 50 ms
// pause of a character.
void TestLink::sendWithoutPortOrTextReturnsAtOnce() {
    QElapsedTimer clock;
    clock.start();
    m_link->ComSendText(QString());
    m_link->ComClose();
    m_link->ComSendText(QStringLiteral("Name\r"));
    QVERIFY(clock.elapsed() < 40);
    QVERIFY(m_port->writes.isEmpty());
    QVERIFY(m_link->ComTxText.isEmpty());
}

void TestLink::openEmptiesTextsCloseKeepsThem() {
    m_link->ComRxText = QStringLiteral("rx");
    m_link->ComTxText = QStringLiteral("tx");
    m_link->ComClose();
    QVERIFY(!m_link->ComHandleValid());
    QCOMPARE(m_link->ComRxText, QStringLiteral("rx"));
    QCOMPARE(m_link->ComTxText, QStringLiteral("tx"));
    QCOMPARE(m_link->ComOpen(QStringLiteral("COM1"), 19200), QString());
    QVERIFY(m_link->ComHandleValid());
    QVERIFY(m_link->ComRxText.isEmpty());
    QVERIFY(m_link->ComTxText.isEmpty());
}

void TestLink::openOfMissingPortFailsAndClosesPrevious() {
    QVERIFY(m_link->ComHandleValid());
    QVERIFY(!m_link->ComOpen(QStringLiteral("COM2"), 19200).isEmpty()); // listed, but absent
    QVERIFY(!m_link->ComHandleValid());
    QVERIFY(!m_link->ComOpen(QStringLiteral("COM7"), 19200).isEmpty()); // not listed at all
    QVERIFY(!m_link->ComHandleValid());
}

// The link opens the paths its builder handed it, whatever the environment says; a link handed
// none has no port.
void TestLink::portsAreHandedToTheLink() {
    // Without setPortLocations the link knows no paths, so COM1 fails before the fake is asked to
    // open anything.
    auto port = std::make_unique<FakeSerialPort>();
    FakeSerialPort *fake = port.get();
    ComLink link(std::move(port));
    QVERIFY(!link.ComOpen(QStringLiteral("COM1"), 19200).isEmpty());
    QCOMPARE(fake->openedPaths, QStringList());

    // The empty second entry leaves COM2 without a path, so its open fails and the fake's list of
    // opened paths does not grow.
    link.setPortLocations(PortNames::locations({QStringLiteral("/handed/a"), QString()}));
    QCOMPARE(link.ComOpen(QStringLiteral("COM1"), 19200), QString());
    QCOMPARE(fake->openedPaths, QStringList{QStringLiteral("/handed/a")});
    QCOMPARE(link.portLocation(QStringLiteral("COM1")), QStringLiteral("/handed/a"));
    QVERIFY(!link.ComOpen(QStringLiteral("COM2"), 19200).isEmpty());
    QCOMPARE(fake->openedPaths, QStringList{QStringLiteral("/handed/a")});
}

void TestLink::lostPortIsClosed() {
    QSignalSpy lost(m_link.get(), &ComLink::portLost);
    m_port->pullPlug();
    QCOMPARE(lost.count(), 1);
    QVERIFY(!m_link->ComHandleValid());
    m_link->ComSendText(QStringLiteral("Name\r"));
    QVERIFY(m_port->writes.isEmpty());
}

// The link serves each path by the port given for it: a network address by the network port,
// a local path by the local one; the loss of either is the link's.
void TestLink::networkAddressesGoToTheNetworkPort() {
    // This list is split at ';', so COM2 resolves to the whole network address, colons included.
    qputenv("VTK290_PORTS", "/fake/1;tcp://192.0.2.1:4001");
    auto local = std::make_unique<FakeSerialPort>();
    auto network = std::make_unique<FakeSerialPort>();
    FakeSerialPort *localPort = local.get();
    FakeSerialPort *networkPort = network.get();
    ComLink link(std::move(local), std::move(network));
    link.setPortLocations(PortNames::locations());
    QSignalSpy lost(&link, &ComLink::portLost);

    QCOMPARE(link.ComOpen(QStringLiteral("COM2"), 19200), QString());
    QCOMPARE(networkPort->openedPaths, QStringList{QStringLiteral("tcp://192.0.2.1:4001")});
    QVERIFY(localPort->openedPaths.isEmpty());
    link.ComSendText(QStringLiteral("n"));
    QCOMPARE(networkPort->writes.size(), 1);
    networkPort->pullPlug();
    QCOMPARE(lost.count(), 1);
    QVERIFY(!link.ComHandleValid());

    QCOMPARE(link.ComOpen(QStringLiteral("COM1"), 19200), QString());
    QCOMPARE(localPort->openedPaths, QStringList{QStringLiteral("/fake/1")});
    // The network port was opened only once, so COM1 went to the local port alone.
    QCOMPARE(networkPort->openedPaths.size(), 1);
    link.ComSendText(QStringLiteral("l"));
    QCOMPARE(localPort->writes.size(), 1);
    QCOMPARE(networkPort->writes.size(), 1);
    localPort->pullPlug();
    QCOMPARE(lost.count(), 2);
}

void TestLink::waitProcessesEvents() {
    bool posted = false;
    QMetaObject::invokeMethod(
        this, [&posted] { posted = true; }, Qt::QueuedConnection);
    // Even a wait of zero seconds must deliver the queued call posted just before it.
    WaitSeconds(0);
    QVERIFY(posted);

    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(100);
    QElapsedTimer clock;
    clock.start();
    // A 100 ms timer during a 0.55 s wait ticks about 5 times; 4 to 6 allows for timer jitter.
    WaitSeconds(0.55);
    QVERIFY(clock.elapsed() >= 550);
    QVERIFY2(ticks >= 4 && ticks <= 6, qPrintable(QString::number(ticks)));
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
