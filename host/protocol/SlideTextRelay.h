// The slide-text channel: a named one-slot mailbox through which the plug-in
// hands slide texts to the host, and the relay thread that sends each text to
// the handset as a "PPTFILE" header followed by the raw bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace telora {

inline constexpr wchar_t kSlideTextAreaName[] = L"PPTTEXT";
inline constexpr wchar_t kSlideTextWriteEventName[] = L"PPTEVENTWRITE";
inline constexpr wchar_t kSlideTextReadEventName[] = L"PPTEVENTREAD";
inline constexpr wchar_t kRelayExitEventName[] = L"EXITPPTSENDTHREAD";

inline constexpr DWORD kSlideTextAreaBytes = 0x8000;
// The longest text the area holds with its terminating NUL unit.
inline constexpr size_t kSlideTextMaxUnits = kSlideTextAreaBytes / sizeof(wchar_t) - 1;
// Between the header and the payload, so the handset is ready for raw bytes.
inline constexpr DWORD kPayloadDelayMs = 100;

// "PPTFILE" + the payload's byte count in decimal; SendPrompt adds ">" and NUL.
std::wstring SlideTextHeader(size_t byteCount);

// Units of the text at the start of the area: up to the first NUL unit, and
// never more than maxUnits, whatever the writer left in the area.
size_t SlideTextUnits(const wchar_t* area, size_t maxUnits);

// Thread procedure; the argument is the HostDialog. 1 after it ran, 0 when it
// could not start (no dialog, no link, no events).
DWORD WINAPI SlideTextRelay(void* dialog);

}  // namespace telora
