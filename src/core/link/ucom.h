#pragma once

#include "core/link/linktiming.h"
#include "core/link/serialportio.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The end of one conversation's waits: once set, every running and later wait that takes it
// returns at once, until it is reset for the next operation. An event loop told to quit while such
// a wait runs sets it too: the program is ending.
class WaitAbort final {
public:
    void set() { m_set = true; }
    void reset() { m_set = false; }
    bool isSet() const { return m_set; }

private:
    bool m_set = false;
};

// Waits the given time while the window system goes on: timers and clicks are handled inside
// the wait, the processor stays idle. Pending events are processed at least once. With `abort`,
// the wait ends at once while it is set.
void WaitSeconds(double seconds, WaitAbort *abort = nullptr);

// The program's one serial link to the device: one open port, the characters received and not
// yet consumed, and the characters waiting to be written. Bytes and characters map one to one
// (Latin-1) both ways.
class ComLink final : public QObject {
    Q_OBJECT

public:
    static constexpr int PollMaxBytes = 255;
    static constexpr int WriteMaxBytes = 998;

    // `localPort` serves the local serial ports, `networkPort` the network addresses
    // ("rfc2217://HOST:PORT", "tcp://HOST:PORT"); either may be a fake.
    ComLink(std::unique_ptr<SerialPortIo> localPort, std::unique_ptr<SerialPortIo> networkPort,
            QObject *parent = nullptr);
    // The local port given; network addresses are served by a NetworkPortIo.
    explicit ComLink(std::unique_ptr<SerialPortIo> localPort, QObject *parent = nullptr);
    ~ComLink() override;

    // Received characters nobody has consumed yet; the link only appends, readers clear.
    QString ComRxText;
    // Characters waiting to be written.
    QString ComTxText;

    // True while a port is open (the handle is valid).
    bool ComHandleValid() const;
    // How many times a port was opened: a new count means a line whose state is not known.
    quint64 ComOpenings() const { return m_openings; }

    // Which system path or network address is COMn (n from 1); empty when there is no such port.
    // Handed to the link by whoever builds it; without it no port exists.
    using PortLocations = std::function<QString(int n)>;
    void setPortLocations(PortLocations locations) { m_portLocations = std::move(locations); }
    // The path of a port name such as "COM3" as the link opens it; empty when there is none.
    QString portLocation(const QString &portName) const;

    // Closes any open port, empties both texts, opens the port ("COM1" … "COM8") and configures
    // it. Empty text on success, otherwise an error text; a port whose configuration failed
    // stays open until ComClose.
    QString ComOpen(const QString &portName, int baudRate);
    void ComClose();
    // After a failed ComOpen: the port exists but this user may not open it, or another
    // program holds it.
    bool ComOpenDenied() const { return m_port->openDenied(); }
    bool ComOpenBusy() const { return m_port->openBusy(); }
    // After a failed ComOpen: the path names a file or a folder, not a serial port.
    bool ComOpenNotSerial() const { return m_port->openNotSerial(); }
    // Moves at most 255 received bytes to the end of ComRxText.
    void ComPoll();
    // Writes the start of ComTxText (at most 998 characters) when the output queue is empty.
    void ComFlushTx();
    // Sends the text one character at a time with the timing's character pause (0.05 s) after each
    // character. The pause counts from when the character leaves: a port whose output queue still
    // holds bytes (a network port's own negotiation) takes it once the queue is empty, for at most
    // the timing's queue wait. The pacing holds even while the waits are aborted: a command is
    // never cut short or rushed.
    void ComSendText(const QString &text);

    // When the last write went to the port; invalid before the first. While ComTxText is empty
    // this is when the last character sent left.
    QElapsedTimer lastWrite() const { return m_lastWrite; }

    // The times of the conversation over this link; the device's unless set otherwise.
    const LinkTiming &timing() const { return m_timing; }
    void setTiming(const LinkTiming &timing) { m_timing = timing; }

    // The abort of the waits of the conversation over this link (and of its ports' own waits).
    WaitAbort &waitAbort() { return m_waitAbort; }
    bool waitsAborted() const { return m_waitAbort.isSet(); }
    // Waits while the window system goes on; ends at once while the waits are aborted.
    void wait(double seconds) { WaitSeconds(seconds, &m_waitAbort); }

signals:
    // The open port reported that the device is gone; the port is closed.
    void portLost();
    // Bytes handed to the port (`sent`) or taken from it, as they went: for a trace of the line.
    void traffic(bool sent, const QByteArray &bytes);

private:
    // The port that serves the path: the local one or the network one.
    SerialPortIo &portFor(const QString &path) const;

    std::unique_ptr<SerialPortIo> m_localPort;
    std::unique_ptr<SerialPortIo> m_networkPort;
    SerialPortIo *m_port; // the one last opened
    quint64 m_openings = 0;
    QElapsedTimer m_lastWrite;
    PortLocations m_portLocations;
    LinkTiming m_timing;
    WaitAbort m_waitAbort;
};
