#include "host/protocol/Handshake.h"

#include <cwchar>

#include "host/link/LinkState.h"

namespace telora {

int ParseHandshake(const wchar_t* text) {
    static const wchar_t kCapabilityMarker[] = L"KEMUTEST-";
    Link().EsfCapability = 0;
    if (!text) return 0;

    const wchar_t* marker = std::wcsstr(text, kCapabilityMarker);
    // A greeting without a capability list is the plain, always accepted form.
    if (!marker) return 1;

    const wchar_t* list = marker + (sizeof kCapabilityMarker / sizeof kCapabilityMarker[0] - 1);
    const wchar_t* listEnd = std::wcschr(list, L' ');
    // A capability list must be closed by a blank; without one the greeting is malformed.
    if (!listEnd) return 0;

    static const wchar_t kEsf[] = L"ESF";
    const size_t esfLength = sizeof kEsf / sizeof kEsf[0] - 1;
    for (const wchar_t* at = list; at + esfLength <= listEnd; ++at) {
        if (std::wcsncmp(at, kEsf, esfLength) == 0) {
            Link().EsfCapability = 1;
            break;
        }
    }
    return 1;
}

}  // namespace telora
