#include "host/link/WireText.h"

namespace telora {

std::wstring PortPath(int portNumber) { return L"\\\\.\\COM" + std::to_wstring(portNumber); }

void TerminateReceivedText(wchar_t* buffer, int byteCount) {
    if (buffer && byteCount >= 0) buffer[byteCount / 2] = L'\0';
}

}  // namespace telora
