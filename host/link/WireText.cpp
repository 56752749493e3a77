/*
 * Builds a serial port's device path: 3 gives \\.\COM3.
 */
#include "host/link/WireText.h"

namespace telora {

std::wstring PortPath(int portNumber) { return L"\\\\.\\COM" + std::to_wstring(portNumber); }

}  // namespace telora
