// The handset's greeting: "KEMUTEST", optionally followed by "-", a list of
// "-"-separated capability names and one blank, e.g. "KEMUTEST-ESF rest".
#pragma once

namespace telora {

// 1 when the text is an acceptable greeting, 0 when not. Sets or clears
// Link().EsfCapability, which the command reader and the folder listing read.
int ParseHandshake(const wchar_t* text);

}  // namespace telora
