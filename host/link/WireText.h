// The names of the serial ports.
#pragma once

#include <string>

namespace telora {

// "\\.\COM<n>"
std::wstring PortPath(int portNumber);

}  // namespace telora
