// The plug-in's one export, bound by name by the host.
#pragma once

extern "C" {

// text: a handset message, NUL-terminated (the host upper-cases it, the
// plug-in does too); length: the byte count of the read that carried it,
// only tested for zero. 1 = done or the queried window exists, 0 = not.
int __cdecl ZEDU_DIVERIZERAZEVAZ(const wchar_t* text, int length);

}
