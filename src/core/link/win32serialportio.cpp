#include "core/link/win32serialportio.h"

#include <QRegularExpression>
#include <QTimer>

#include <windows.h>

#include <timeapi.h>

namespace {

HANDLE handleOf(void *handle) {
    return static_cast<HANDLE>(handle);
}

const wchar_t *wide(const QString &text) {
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// The system's message for an error code, in the system's language, without its line end.
QString systemMessage(DWORD code) {
    wchar_t buffer[256] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer, 255, nullptr);
    const QString text = QString::fromWCharArray(buffer, int(length)).trimmed();
    return text.isEmpty() ? QStringLiteral("Systemfehler %1").arg(code) : text;
}

} // namespace

Win32SerialPortIo::Win32SerialPortIo(QObject *parent)
    : SerialPortIo(parent)
    , m_handle(INVALID_HANDLE_VALUE) {
    // The link's pauses (0.05 s per character, 0.1 s per poll) run on the system's timers, whose
    // default step on Windows is 15.6 ms: the driver asks for 1 ms while it exists.
    timeBeginPeriod(1);
}

Win32SerialPortIo::~Win32SerialPortIo() {
    close();
    timeEndPeriod(1);
}

QString Win32SerialPortIo::devicePath(const QString &path) {
    static const QRegularExpression comName(QStringLiteral("^COM[0-9]+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return comName.match(path).hasMatch() ? QStringLiteral("\\\\.\\") + path.toUpper() : path;
}

QString Win32SerialPortIo::configurationText(int baudRate) {
    return QStringLiteral("baud=%1 parity=n data=8 stop=1").arg(baudRate);
}

QString Win32SerialPortIo::open(const QString &path, int baudRate) {
    close();
    m_openDenied = false;
    m_openBusy = false;
    const QString device = devicePath(path);
    // Exclusive, as Windows gives a COM port to one program at a time.
    HANDLE handle = CreateFileW(wide(device), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Another program holds the port: Windows refuses it with "access denied".
        m_openBusy = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
        if (m_openBusy)
            return tr("Die Schnittstelle %1 ist belegt: ein anderes Programm hat sie geöffnet.")
                .arg(path);
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return tr("Die Schnittstelle %1 ist nicht vorhanden.").arg(path);
        return systemMessage(code);
    }
    m_handle = handle;
    m_lostPending = false;

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
        return systemMessage(GetLastError());
    const QString configuration = configurationText(baudRate);
    if (!BuildCommDCBW(wide(configuration), &dcb))
        return systemMessage(GetLastError());
    // No flow control of either kind, the modem lines switched on as a terminal has them.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle, &dcb))
        return systemMessage(GetLastError());
    // A read returns at once with what has arrived; a write may take as long as its bytes
    // need on the line, and a little more.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = 2;
    timeouts.WriteTotalTimeoutConstant = 2000;
    if (!SetCommTimeouts(handle, &timeouts))
        return systemMessage(GetLastError());
    // Whatever the driver kept from before the port was opened is not the device's answer.
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return {};
}

bool Win32SerialPortIo::lineSettings(LineSettings &settings) const {
    if (!isOpen())
        return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handleOf(m_handle), &dcb))
        return false;
    settings.baudRate = dcb.BaudRate;
    settings.dataBits = dcb.ByteSize;
    settings.parity = dcb.Parity;
    settings.stopBits = dcb.StopBits;
    settings.outxCtsFlow = dcb.fOutxCtsFlow;
    settings.outX = dcb.fOutX;
    settings.inX = dcb.fInX;
    return true;
}

void Win32SerialPortIo::close() {
    m_lostPending = false;
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(handleOf(m_handle));
    m_handle = INVALID_HANDLE_VALUE;
}

bool Win32SerialPortIo::isOpen() const {
    return m_handle != INVALID_HANDLE_VALUE && !m_lostPending;
}

bool Win32SerialPortIo::queues(qint64 &in, qint64 &out) const {
    in = 0;
    out = 0;
    if (!isOpen())
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handleOf(m_handle), &errors, &status)) {
        vanish();
        return false;
    }
    in = status.cbInQue;
    out = status.cbOutQue;
    return true;
}

void Win32SerialPortIo::vanish() const {
    if (m_lostPending)
        return;
    // Told from the event loop, as the other ports do: the caller is in the middle of a poll.
    m_lostPending = true;
    auto *self = const_cast<Win32SerialPortIo *>(this);
    QTimer::singleShot(0, self, [self] {
        if (!self->m_lostPending)
            return;
        self->close();
        emit self->lost();
    });
}

qint64 Win32SerialPortIo::bytesAvailable() const {
    qint64 in = 0;
    qint64 out = 0;
    queues(in, out);
    return in;
}

QByteArray Win32SerialPortIo::read(qint64 maxSize) {
    qint64 in = 0;
    qint64 out = 0;
    if (maxSize <= 0 || !queues(in, out) || in == 0)
        return {};
    QByteArray bytes(int(std::min(in, maxSize)), Qt::Uninitialized);
    DWORD got = 0;
    if (!ReadFile(handleOf(m_handle), bytes.data(), DWORD(bytes.size()), &got, nullptr)) {
        vanish();
        return {};
    }
    bytes.truncate(int(got));
    return bytes;
}

qint64 Win32SerialPortIo::bytesToWrite() const {
    qint64 in = 0;
    qint64 out = 0;
    queues(in, out);
    return out;
}

void Win32SerialPortIo::write(const QByteArray &data) {
    if (!isOpen() || data.isEmpty())
        return;
    DWORD written = 0;
    if (!WriteFile(handleOf(m_handle), data.constData(), DWORD(data.size()), &written, nullptr))
        vanish();
}
