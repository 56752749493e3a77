/*
 * Ends received text on a whole unit and reads greetings. A text without the capability marker is
 * accepted as it stands. A text with the marker is accepted only when a blank closes its list, and
 * "ESF" is looked for only inside that list. ParseHandshake stores the result on the channel,
 * clearing ESF for a rejected text too.
 */
#include "host/core/HandsetText.h"

#include <cwchar>

namespace telora {

void TerminateReceivedText(wchar_t* buffer, int byteCount) {
    // Bytes halved give the unit index: 7 bytes put the NUL at unit 3, dropping the odd byte.
    if (buffer && byteCount >= 0) buffer[byteCount / 2] = L'\0';
}

Greeting ReadGreeting(const wchar_t* text) {
    static const wchar_t kCapabilityMarker[] = L"KEMUTEST-";
    Greeting greeting;
    if (!text) return greeting;

    const wchar_t* marker = std::wcsstr(text, kCapabilityMarker);
    if (!marker) {
        greeting.accepted = true;
        return greeting;
    }

    // The marker's length without its NUL, so the list starts right after "KEMUTEST-".
    const wchar_t* list = marker + (sizeof kCapabilityMarker / sizeof kCapabilityMarker[0] - 1);
    const wchar_t* listEnd = std::wcschr(list, L' ');
    // A capability list must be closed by a blank; without one the greeting is malformed.
    if (!listEnd) return greeting;

    greeting.accepted = true;
    static const wchar_t kEsf[] = L"ESF";
    const size_t esfLength = sizeof kEsf / sizeof kEsf[0] - 1;
    // The bound keeps the search inside the list: "KEMUTEST-X ESF" has no ESF.
    for (const wchar_t* at = list; at + esfLength <= listEnd; ++at) {
        if (std::wcsncmp(at, kEsf, esfLength) == 0) {
            greeting.esf = true;
            break;
        }
    }
    return greeting;
}

int ParseHandshake(const wchar_t* text, HandsetChannel& handset) {
    const Greeting greeting = ReadGreeting(text);
    handset.SetEsfCapability(greeting.esf);
    return greeting.accepted ? 1 : 0;
}

}  // namespace telora
