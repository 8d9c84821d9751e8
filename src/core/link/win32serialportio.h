#pragma once

#include "core/link/serialportio.h"

#include <QString>

// SerialPortIo on the Win32 communications calls: the port opened with CreateFileW, set with
// GetCommState, BuildCommDCBW and SetCommState, its queues read with ClearCommError, and
// ReadFile/WriteFile for the bytes. Reads take only what the port reports as received, so they
// never wait; the link polls. Windows only.
class Win32SerialPortIo final : public SerialPortIo {
    Q_OBJECT

public:
    explicit Win32SerialPortIo(QObject *parent = nullptr);
    ~Win32SerialPortIo() override;

    // `path` is a COM name ("COM5") or a device path ("\\.\COM5"); COM names are opened through
    // the device namespace, so COM10 and up work as well.
    QString open(const QString &path, int baudRate) override;
    void close() override;
    bool isOpen() const override;
    qint64 bytesAvailable() const override;
    QByteArray read(qint64 maxSize) override;
    qint64 bytesToWrite() const override;
    void write(const QByteArray &data) override;

    // The device path a port name is opened by: "COM5" gives "\\.\COM5"; other paths stay.
    static QString devicePath(const QString &path);
    // The line configuration handed to BuildCommDCBW, e.g. "baud=19200 parity=n data=8 stop=1".
    static QString configurationText(int baudRate);

    // What the open port holds: the settings read back from the driver. Nothing while closed.
    struct LineSettings {
        unsigned long baudRate = 0;
        int dataBits = 0;
        int parity = -1;   // 0: none
        int stopBits = -1; // 0: one stop bit
        bool outxCtsFlow = true;
        bool outX = true;
        bool inX = true;
    };
    bool lineSettings(LineSettings &settings) const;

private:
    // The queues' byte counts; false when the port no longer answers (the adapter was pulled).
    bool queues(qint64 &in, qint64 &out) const;
    // The port vanished: it is closed now and `lost` follows from the event loop.
    void vanish() const;

    void *m_handle; // HANDLE; INVALID_HANDLE_VALUE while closed
    mutable bool m_lostPending = false;
};
