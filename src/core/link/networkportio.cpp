/*
 * Carries SerialPortIo over a TCP connection, either raw or as Telnet with COM-PORT negotiation.
 * open() connects, then for raw TCP waits a short settle time to catch a server that drops the
 * connection again; for Telnet it offers options and waits until the server has acknowledged each
 * line setting with exactly the value asked. Incoming bytes go from readyRead through decode(),
 * which removes Telnet commands and passes options and subnegotiations to onOption and
 * onSubnegotiation, into m_received, from which read() takes them. A lost connection is marked at
 * once and closed on a later event, emitting lost().
 */
#include "core/link/networkportio.h"

#include "core/link/portaddress.h"
#include "core/link/ucom.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QUrl>

namespace {

// Telnet (RFC 854) and its COM-PORT option (RFC 2217).
constexpr quint8 Se = 240, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254, Iac = 255;
constexpr quint8 OptBinary = 0, OptSuppressGoAhead = 3, OptComPort = 44;
constexpr quint8 SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5;
// A COM-PORT answer from the server carries the command number plus this offset; onSubnegotiation
// subtracts it, so an answer 101 is filed under SetBaudRate (1).
constexpr quint8 ServerOffset = 100;
constexpr quint8 ParityNone = 1, StopBits1 = 1, NoFlowControl = 1, DtrOn = 8, RtsOn = 11;
// What the program asks of the server's port, in this order, and waits to be acknowledged.
constexpr quint8 LineCommands[] = {SetBaudRate, SetDataSize, SetParity, SetStopSize, SetControl};

// Options the program takes on when the server asks with DO; onOption refuses any other with WONT.
bool wanted(quint8 option) {
    return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
}

QByteArray bytes(std::initializer_list<quint8> list) {
    QByteArray out;
    for (const quint8 b : list)
        out += char(b);
    return out;
}

// The baud rate as four bytes, most significant first: 9600 gives 0, 0, 37, 128. open compares the
// server's answer against this same encoding.
QByteArray baudValue(int baudRate) {
    const quint32 b = quint32(baudRate);
    return bytes({quint8(b >> 24), quint8(b >> 16), quint8(b >> 8), quint8(b)});
}

} // namespace

bool NetworkPortIo::isNetworkPath(const QString &path) {
    // Any "scheme://": one that is not served is named as an impossible address here.
    return path.contains(QLatin1String("://"));
}

NetworkPortIo::NetworkPortIo(QObject *parent)
    : SerialPortIo(parent) {
    // Bounds what waits in the socket, as onReadyRead bounds m_received, so a flooding server
    // holds at most 64 KiB in each.
    m_socket.setReadBufferSize(64 * 1024);
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkPortIo::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &NetworkPortIo::onGone);
    // A disconnect and any socket error both go to onGone, which decides whether the connection is
    // really gone.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &NetworkPortIo::onGone);
    // Times the connection from ConnectingState to ConnectedState; open scales this round trip for
    // the raw-TCP busy check.
    connect(&m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::ConnectingState)
            m_connecting.start();
        else if (state == QAbstractSocket::ConnectedState && m_connecting.isValid())
            m_roundTripNs = m_connecting.nsecsElapsed();
    });
}

// Polls `done` in steps of at most 5 ms through WaitSeconds, and stops early on the link's abort
// or a socket fallen back to UnconnectedState, so a failed connection does not wait out the
// deadline.
template <typename Done> bool NetworkPortIo::waitFor(Done done, const QDeadlineTimer &deadline) {
    while (!done()) {
        if (deadline.hasExpired() || (m_waitAbort && m_waitAbort->isSet()) ||
            (m_socket.state() == QAbstractSocket::UnconnectedState))
            return false;
        WaitSeconds(std::min(0.005, deadline.remainingTimeNSecs() / 1e9), m_waitAbort);
    }
    return true;
}

QString NetworkPortIo::open(const QString &path, int baudRate) {
    // Every open starts from a closed socket, so nothing of an earlier connection is read or
    // answered.
    close();
    m_openDenied = false;
    m_openBusy = false;
    // A valid address that is not a network one (a COM name or a path) gets a message naming the
    // two accepted forms; an unreadable one gets the parser's own text.
    const PortAddress address = PortAddress::parse(path);
    if (!address.isNetwork())
        return address.isValid() ? tr("%1: ungültige Adresse (rfc2217://HOST:PORT oder "
                                      "tcp://HOST:PORT)")
                                       .arg(path)
                                 : address.problem();
    m_telnet = address.kind == PortAddress::Kind::Rfc2217;
    m_baudRate = baudRate;
    // Drops what an earlier connection left: received bytes, a half-read Telnet sequence, what
    // each side has said and the server's answers.
    m_received.clear();
    m_rx = Rx::Data;
    m_willSent.clear();
    m_doSent.clear();
    m_comPortAccepted = m_comPortRefused = false;
    m_comPortAnswers.clear();
    m_connecting.invalidate();
    // -1 until the stateChanged handler has timed this connection; the busy check then counts it
    // as 0.
    m_roundTripNs = -1;

    // One deadline of OpenTimeoutMs covers the connection and the whole negotiation, so a slow
    // connect leaves less time for the COM-PORT answers.
    const QDeadlineTimer deadline(OpenTimeoutMs);
    m_socket.connectToHost(address.host, address.port);
    // Every failure named with the address.
    const auto unreachable = [&] {
        QString reason;
        // A socket still connecting or negotiating means the wait ran out; only a socket fallen
        // back to UnconnectedState has an error worth naming.
        if (m_socket.state() != QAbstractSocket::UnconnectedState) {
            reason = tr("keine Antwort vom Server in 2,5 s");
        } else {
            switch (m_socket.error()) {
            case QAbstractSocket::ConnectionRefusedError:
                reason = tr("Verbindung abgelehnt");
                break;
            case QAbstractSocket::HostNotFoundError:
                reason = tr("Server unbekannt");
                break;
            case QAbstractSocket::RemoteHostClosedError:
                // Taken and closed again at once: the server's port serves another connection.
                m_openBusy = true;
                reason = tr("Port des Servers belegt");
                break;
            case QAbstractSocket::SocketTimeoutError:
                reason = tr("keine Antwort vom Server in 2,5 s");
                break;
            default:
                reason = m_socket.errorString();
                break;
            }
        }
        // close() aborts the socket, so its error is read before it.
        close();
        return tr("%1: %2").arg(path, reason);
    };
    if (!waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, deadline))
        return unreachable();
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!m_telnet) {
        // A server whose port serves another connection closes this one at once: it has had a
        // few round trips' time, and its close is taken in before the connection counts as taken.
        const qint64 settleNs = qint64(BusyCheckFloorMs) * 1000000 +
                                BusyCheckRoundTrips * std::max<qint64>(m_roundTripNs, 0);
        const QDeadlineTimer settle(
            std::chrono::nanoseconds(std::min(settleNs, deadline.remainingTimeNSecs())),
            Qt::PreciseTimer);
        // A condition that never holds: the wait runs to the settle deadline, or ends early if the
        // socket drops.
        waitFor([] { return false; }, settle);
        WaitSeconds(0, m_waitAbort);
        // A server that closed meanwhile goes through unreachable, which reports
        // RemoteHostClosedError as a busy port.
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return unreachable();
        m_open = true;
        return {};
    }

    // The program offers COM-PORT, binary and suppress-go-ahead both ways; the line settings go
    // out only once the server answers DO COM-PORT (onOption).
    sendCommand(Will, OptComPort);
    sendCommand(Will, OptBinary);
    sendCommand(Do, OptBinary);
    sendCommand(Will, OptSuppressGoAhead);
    sendCommand(Do, OptSuppressGoAhead);
    // Done when the server refused COM-PORT or onSubnegotiation has filed an answer to each of the
    // five line commands.
    const bool answered = waitFor(
        [this] {
            if (m_comPortRefused)
                return true;
            for (const quint8 command : LineCommands)
                if (!m_comPortAnswers.contains(command))
                    return false;
            return true;
        },
        deadline);
    // Checked before the timeout, since the wait also ends true on a refusal.
    if (m_comPortRefused) {
        close();
        return tr("Der Server %1 stellt seine Schnittstelle nicht über das Netz ein (RFC 2217); "
                  "tcp:// nimmt sie, wie sie am Server eingestellt ist.")
            .arg(path);
    }
    if (!answered)
        return unreachable();
    // Each answer must equal the value asked byte for byte; a server answering with another baud
    // rate, for one, fails the open.
    const QHash<quint8, QByteArray> asked{{SetBaudRate, baudValue(baudRate)},
                                          {SetDataSize, QByteArray(1, char(8))},
                                          {SetParity, QByteArray(1, char(ParityNone))},
                                          {SetStopSize, QByteArray(1, char(StopBits1))},
                                          {SetControl, QByteArray(1, char(NoFlowControl))}};
    for (const quint8 command : LineCommands) {
        if (m_comPortAnswers.value(command) != asked.value(command)) {
            close();
            return tr("Die Schnittstelle %1 lässt sich nicht einstellen.").arg(path);
        }
    }
    // As a local port does on opening, DTR and RTS go on; some servers never acknowledge these,
    // so nothing waits for it.
    sendComPort(SetControl, QByteArray(1, char(DtrOn)));
    sendComPort(SetControl, QByteArray(1, char(RtsOn)));
    // The negotiation has left before the first character for the device: its pause counts
    // from the end of the negotiation, never from a write that waited behind it.
    waitFor([this] { return m_socket.bytesToWrite() == 0; }, deadline);
    m_open = true;
    return {};
}

// Records what the program has said, so onOption answers each request once: WILL and WONT track
// m_willSent, DO and DONT m_doSent, the negative verbs removing the option again.
void NetworkPortIo::sendCommand(quint8 verb, quint8 option) {
    (verb == Will || verb == Wont ? m_willSent : m_doSent).insert(option);
    if (verb == Wont)
        m_willSent.remove(option);
    if (verb == Dont)
        m_doSent.remove(option);
    m_socket.write(bytes({Iac, verb, option}));
    m_socket.flush();
}

void NetworkPortIo::sendComPort(quint8 command, const QByteArray &value) {
    // Builds IAC SB COM-PORT command, the value, IAC SE, doubling any 255 inside the value so the
    // server does not take it for the end.
    QByteArray out = bytes({Iac, Sb, OptComPort, command});
    for (const char c : value) {
        out += c;
        if (quint8(c) == Iac)
            out += c;
    }
    out += bytes({Iac, Se});
    m_socket.write(out);
    m_socket.flush();
}

// All five settings in LineCommands' order; open waits for an answer to each.
void NetworkPortIo::sendLineSettings() {
    sendComPort(SetBaudRate, baudValue(m_baudRate));
    sendComPort(SetDataSize, QByteArray(1, char(8)));
    sendComPort(SetParity, QByteArray(1, char(ParityNone)));
    sendComPort(SetStopSize, QByteArray(1, char(StopBits1)));
    sendComPort(SetControl, QByteArray(1, char(NoFlowControl)));
}

void NetworkPortIo::onOption(quint8 verb, quint8 option) {
    // Each side's wish is answered once; an answer that agrees with what was said is not
    // answered again, so no negotiation loops.
    switch (verb) {
    case Do:
        if (wanted(option)) {
            if (!m_willSent.contains(option))
                sendCommand(Will, option);
            // Only the first DO COM-PORT sends the line settings; a repeated DO does not send them
            // again.
            if (option == OptComPort && !m_comPortAccepted) {
                m_comPortAccepted = true;
                sendLineSettings();
            }
        } else {
            sendCommand(Wont, option);
        }
        break;
    case Dont:
        // DONT COM-PORT ends open's wait with the refusal message.
        if (option == OptComPort)
            m_comPortRefused = true;
        if (m_willSent.contains(option))
            sendCommand(Wont, option);
        break;
    case Will:
        // WILL is accepted only for binary and suppress-go-ahead, and DO is sent once per option.
        if (option == OptBinary || option == OptSuppressGoAhead) {
            if (!m_doSent.contains(option))
                sendCommand(Do, option);
        } else {
            // The server's echo or anything else is not wanted.
            sendCommand(Dont, option);
        }
        break;
    case Wont:
        // A WONT is answered with DONT only for an option the program asked for with DO.
        if (m_doSent.contains(option))
            sendCommand(Dont, option);
        break;
    }
}

void NetworkPortIo::onSubnegotiation(const QByteArray &sub) {
    // Needs the option and a command byte; e.g. 44 101 0 0 37 128 files 0 0 37 128 as the answer
    // to SetBaudRate, replacing any earlier answer to it.
    if (sub.size() < 2 || quint8(sub.at(0)) != OptComPort)
        return;
    const quint8 command = quint8(sub.at(1));
    // Answers to the line settings; modem-state and line-state notices are not needed.
    if (command > ServerOffset)
        m_comPortAnswers.insert(quint8(command - ServerOffset), sub.mid(2));
}

// Under Telnet a byte-by-byte state machine survives sequences split across reads: 255 starts a
// command, 255 255 is one data byte, WILL to DONT take one option byte, SB collects until IAC SE;
// e.g. 255 250 44 101 0 0 37 128 255 240 hands 44 101 0 0 37 128 to onSubnegotiation.
void NetworkPortIo::decode(const QByteArray &incoming) {
    if (!m_telnet) {
        m_received += incoming;
        return;
    }
    for (const char c : incoming) {
        const quint8 b = quint8(c);
        switch (m_rx) {
        case Rx::Data:
            if (b == Iac)
                m_rx = Rx::Iac;
            else
                m_received += c;
            break;
        case Rx::Iac:
            if (b == Iac) {
                m_received += c;
                m_rx = Rx::Data;
            } else if (b >= Will && b <= Dont) {
                m_verb = b;
                m_rx = Rx::Option;
            } else if (b == Sb) {
                m_sub.clear();
                m_rx = Rx::Sub;
            } else {
                m_rx = Rx::Data; // no operation, go ahead and the like
            }
            break;
        case Rx::Option:
            onOption(m_verb, b);
            m_rx = Rx::Data;
            break;
        case Rx::Sub:
            // Bytes past 256 are dropped, but the subnegotiation is still read to its end.
            if (b == Iac)
                m_rx = Rx::SubIac;
            else if (m_sub.size() < 256)
                m_sub += c;
            break;
        case Rx::SubIac:
            // 255 255 is a literal 255; IAC followed by anything but SE drops the subnegotiation.
            if (b == Iac) {
                m_sub += c;
                m_rx = Rx::Sub;
            } else {
                if (b == Se)
                    onSubnegotiation(m_sub);
                m_rx = Rx::Data;
            }
            break;
        }
    }
}

// With 64 KiB waiting, the rest stays in the socket until read() takes some and calls back here.
void NetworkPortIo::onReadyRead() {
    // The program's reader takes what it needs; the socket's buffer bounds what waits here.
    if (m_received.size() >= 64 * 1024)
        return;
    // Takes only what fits under 64 KiB: with 60 KiB waiting, at most 4 KiB more.
    decode(m_socket.read(64 * 1024 - m_received.size()));
}

// Ignored while not open, so failures during open are named by unreachable instead, and when a
// close is already pending.
void NetworkPortIo::onGone() {
    if (!m_open || m_closePending)
        return;
    // An error that leaves the socket connected is no loss; only a dropped socket or the server's
    // own close is.
    if (m_socket.state() == QAbstractSocket::ConnectedState &&
        m_socket.error() != QAbstractSocket::RemoteHostClosedError)
        return;
    // Closed outside the socket's own notification, as an unplugged adapter.
    m_closePending = true;
    // isOpen is false from here on; a close() or reopen before the timer fires clears the flag,
    // and the deferred close and lost() are skipped.
    QTimer::singleShot(0, this, [this] {
        if (!m_closePending)
            return;
        close();
        emit lost();
    });
}

// Clearing m_closePending here makes a deferred close from onGone do nothing.
void NetworkPortIo::close() {
    m_closePending = false;
    m_open = false;
    m_socket.abort();
    m_received.clear();
}

bool NetworkPortIo::isOpen() const {
    return m_open && !m_closePending;
}

qint64 NetworkPortIo::bytesAvailable() const {
    return isOpen() ? m_received.size() : 0;
}

// Takes up to maxSize bytes from the front, then tops m_received up from the socket, which may
// hold bytes onReadyRead left once 64 KiB were full.
QByteArray NetworkPortIo::read(qint64 maxSize) {
    if (!isOpen())
        return {};
    const QByteArray out = m_received.left(maxSize);
    m_received.remove(0, out.size());
    if (m_socket.bytesAvailable() > 0)
        onReadyRead();
    return out;
}

qint64 NetworkPortIo::bytesToWrite() const {
    return isOpen() ? m_socket.bytesToWrite() : 0;
}

void NetworkPortIo::write(const QByteArray &data) {
    if (!isOpen())
        return;
    // Under Telnet each 255 in the data is doubled, so the server hands the device a single 255.
    QByteArray out = data;
    if (m_telnet)
        out.replace(QByteArray(1, char(Iac)), QByteArray(2, char(Iac)));
    m_socket.write(out);
    m_socket.flush();
}
