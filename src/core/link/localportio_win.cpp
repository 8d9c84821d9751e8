/*
 * Creates the Win32 communications driver for local serial ports on Windows builds.
 */
#include "core/link/localportio.h"

#include "core/link/win32serialportio.h"

std::unique_ptr<SerialPortIo> MakeLocalPortIo() {
    return std::make_unique<Win32SerialPortIo>();
}
