/*
 * Creates the Qt serial-port driver for local ports on non-Windows builds.
 */
#include "core/link/localportio.h"

#include "core/link/qtserialportio.h"

std::unique_ptr<SerialPortIo> MakeLocalPortIo() {
    return std::make_unique<QtSerialPortIo>();
}
