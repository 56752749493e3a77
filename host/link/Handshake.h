// The handset's greeting: "KEMUTEST", optionally followed by "-", a list of
// "-"-separated capability names and one blank, e.g. "KEMUTEST-ESF rest".
#pragma once

namespace telora {

struct LinkState;

struct Greeting {
    bool accepted = false;
    bool esf = false;  // the capability list names "ESF"
};

// Pure: what a text says as a greeting (a text without "KEMUTEST-" is the
// plain, always accepted form).
Greeting ReadGreeting(const wchar_t* text);

// 1 when the text is an acceptable greeting, 0 when not. Sets or clears the
// link's EsfCapability, which the command reader and the folder listing read.
int ParseHandshake(const wchar_t* text, LinkState& link);

}  // namespace telora
