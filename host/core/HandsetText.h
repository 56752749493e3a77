// Text as the handset sends it, before anyone acts on it: the end of a
// received text, and the greeting, "KEMUTEST", optionally followed by "-", a
// list of "-"-separated capability names and one blank, e.g.
// "KEMUTEST-ESF rest". Pure, so it can be fuzzed natively.
#pragma once

#include "host/core/HandsetChannel.h"

namespace telora {

// Ends the text after the last whole unit of a read of byteCount bytes (a
// last odd byte is dropped). The buffer must hold byteCount / 2 + 1 units.
void TerminateReceivedText(wchar_t* buffer, int byteCount);

struct Greeting {
    bool accepted = false;
    bool esf = false;  // the capability list names "ESF"
};

// Pure: what a text says as a greeting (a text without "KEMUTEST-" is the
// plain, always accepted form).
Greeting ReadGreeting(const wchar_t* text);

// 1 when the text is an acceptable greeting, 0 when not. Sets or clears the
// handset's ESF capability, which the command reader and the folder listing
// read.
int ParseHandshake(const wchar_t* text, HandsetChannel& handset);

}  // namespace telora
