// Text as it comes off the wire: whole UTF-16LE units, no terminator.
#pragma once

#include <string>

namespace telora {

// "\\.\COM<n>"
std::wstring PortPath(int portNumber);

// Ends the text after the last whole unit of a read of byteCount bytes (a
// last odd byte is dropped). The buffer must hold byteCount / 2 + 1 units.
void TerminateReceivedText(wchar_t* buffer, int byteCount);

}  // namespace telora
