// What the host and the presentation plug-in agree on: the names of the
// kernel objects they share, the layout of the slide-text area, and the
// entry point through which the host hands the plug-in handset commands.
// Both sides include this header and nothing else of each other.
#pragma once

#include <cstddef>

namespace telora {

// The slide-text channel. The host creates these objects; the plug-in opens
// them by name on "<PPT>" and closes its handles on "<NOPPT>".
inline constexpr wchar_t kSlideTextAreaName[] = L"PPTTEXT";
inline constexpr wchar_t kSlideTextWriteEventName[] = L"PPTEVENTWRITE";  // the area is free
inline constexpr wchar_t kSlideTextReadEventName[] = L"PPTEVENTREAD";    // a text is pending
// Used by the host only: set when its relay thread has ended.
inline constexpr wchar_t kRelayExitEventName[] = L"EXITPPTSENDTHREAD";

// One UTF-16LE text at offset 0, ended by a NUL unit; the rest is zero.
inline constexpr std::size_t kSlideTextAreaBytes = 0x8000;
inline constexpr std::size_t kUtf16UnitBytes = 2;
// The longest text the area holds before its terminating NUL unit.
inline constexpr std::size_t kSlideTextMaxUnits = kSlideTextAreaBytes / kUtf16UnitBytes - 1;

// The plug-in's own named events. Every process that maps the plug-in opens
// "PPTCAPTURE", so a hook running inside PowerPoint can wake the capture
// thread in the host's process.
inline constexpr wchar_t kCaptureEventName[] = L"PPTCAPTURE";
inline constexpr wchar_t kOpenedEventName[] = L"PPTOPENED";
inline constexpr wchar_t kCaptureExitEventName[] = L"EXITPPTCAPTURETHREAD";

// The entry point as the host calls it: C calling convention, the
// upper-cased NUL-terminated message and the byte count of the read that
// carried it. The result matters only for a window query (non-zero: yes).
using PluginDispatchFn = int(__cdecl*)(const wchar_t* text, int byteCount);

// The name under which TeloraDll.dll exports its entry point. The host takes
// the name from the handset's "LIB:" command; tools and tests use this one.
inline constexpr char kPluginExportName[] = "ZEDU_DIVERIZERAZEVAZ";
inline constexpr wchar_t kPluginFileName[] = L"TeloraDll.dll";

// The closing command the host sends the plug-in before it tears the
// channel down, and the byte count it passes with it (seven units and NUL).
inline constexpr wchar_t kClosingNoPpt[] = L"<NOPPT>";
inline constexpr int kClosingNoPptBytes =
    static_cast<int>(sizeof kClosingNoPpt / sizeof kClosingNoPpt[0] * kUtf16UnitBytes);
static_assert(kClosingNoPptBytes == 16, "the closing call carries 16 bytes");

}  // namespace telora
