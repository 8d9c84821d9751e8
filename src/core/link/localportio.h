#pragma once

#include "core/link/serialportio.h"

#include <memory>

// The driver of the local serial ports on this system: QSerialPort on Linux, the Win32
// communications calls on Windows (Win32SerialPortIo).
std::unique_ptr<SerialPortIo> MakeLocalPortIo();
