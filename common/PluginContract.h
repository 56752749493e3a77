// What the host and the presentation plug-in agree on: the names of the
// kernel objects they share, the layout of the slide-text area and of the
// slide-picture manifest, and the entry point through which the host hands
// the plug-in handset commands. Both sides include this header and nothing
// else of each other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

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

// Slide pictures. While a capture runs ("<PPT>" until "<NOPPT>") the plug-in
// has PowerPoint export the active presentation's slides as PNG pictures
// about 640 pixels wide, the slide shown and the one the show brings next
// first, into a folder of the user's: %LOCALAPPDATA%\Telora\Slides\<key>,
// where <key> is 16 hex digits made from the file's full path and its
// last-write time (a saved edit makes a new set; the newest few sets are
// kept, older ones are removed). Slide i's picture (i its number in the
// deck, also in a custom show) is "<folder>\<i>.png"; a picture is written
// under another name and moved into place, so a reader never sees half of
// one, but it may be replaced at any time: open it with FILE_SHARE_DELETE
// and read it at once.
//
// What is ready is told by the manifest, a small shared memory that the
// plug-in creates on "<PPT>" (the host opens it by name for reading) and
// empties on "<NOPPT>". After every change it sets the auto-reset event
// kSlidePicturesChangedEventName, so the host may wait for it instead of
// polling; the manifest itself is always the truth (ReadSlidePictures).
// Any program of the user can write to a named object of the session: the
// host serves a picture only when the folder is the cache's own
// (%LOCALAPPDATA%\Telora\Slides\ and 16 hex digits) and the name is a slide
// number with the extension, never another path the manifest names.
// A picture's version in the manifest: a 32-bit FNV-1a hash of its bytes,
// never 0 (0 is "not ready"). The host hashes what it read before it serves
// it, since the picture may have been replaced since the manifest named it.
inline std::uint32_t PictureVersion(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t hash = 0x811C9DC5u;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x01000193u;
    }
    return hash == 0 ? 1 : hash;
}

#ifdef _WIN32
// A shared object of Windows, in UTF-16: the native (Linux) build of the
// text functions for fuzzing leaves it out.
inline constexpr wchar_t kSlidePicturesName[] = L"TELORASLIDES";
inline constexpr wchar_t kSlidePicturesChangedEventName[] = L"TELORASLIDESCHANGED";
inline constexpr wchar_t kSlidePictureExtension[] = L".png";
// Slides past this number get no picture; their count still shows.
inline constexpr std::size_t kSlidePicturesMaxSlides = 1000;
// Room for a path and its terminating NUL unit. A deck whose path does not
// fit gets no pictures.
inline constexpr std::size_t kSlidePicturesPathUnits = 520;

struct SlidePictureManifest {
    // Odd while the plug-in writes; it changes with every update.
    std::uint32_t change;
    // The active presentation's slides; 0 while none is followed.
    std::uint32_t slideCount;
    // PowerPoint's full name of the deck (its path), and the folder of its
    // pictures without a trailing backslash; both NUL-terminated, empty while
    // none is followed.
    wchar_t deckPath[kSlidePicturesPathUnits];
    wchar_t folder[kSlidePicturesPathUnits];
    // Slide i (from 1) at versions[i - 1]: 0 while its picture is not ready,
    // else a hash of the picture's bytes, the same for the same picture, so a
    // URL that carries it changes exactly when the picture does.
    std::uint32_t versions[kSlidePicturesMaxSlides];
    // The process of the PowerPoint the plug-in follows; 0 while unknown.
    // The phone's pointer is drawn over a show window of this process only.
    std::uint32_t powerPointProcess;
    // While a custom show runs: its slides by their numbers in the deck, in
    // the order it shows them (the first showLength entries), so the phone
    // knows which slide comes next. 0 while the show, if any, goes through
    // the deck in its own order.
    std::uint32_t showLength;
    std::uint16_t showOrder[kSlidePicturesMaxSlides];
};
static_assert(sizeof(wchar_t) == 2, "the manifest holds UTF-16 units");
static_assert(offsetof(SlidePictureManifest, powerPointProcess) == 8 + 2 * kSlidePicturesPathUnits * 2 +
                                                                      4 * kSlidePicturesMaxSlides &&
                  offsetof(SlidePictureManifest, showOrder) == offsetof(SlidePictureManifest, powerPointProcess) + 8,
              "one layout for both bitnesses");
static_assert(sizeof(SlidePictureManifest) ==
                  offsetof(SlidePictureManifest, showOrder) + 2 * kSlidePicturesMaxSlides,
              "one layout for both bitnesses");
inline constexpr std::size_t kSlidePicturesBytes = sizeof(SlidePictureManifest);

// Copies a consistent manifest out of the shared view: false when every try
// met the plug-in writing (try again a moment later).
inline bool ReadSlidePictures(const void* view, SlidePictureManifest& copy) {
    const auto* shared = static_cast<const SlidePictureManifest*>(view);
    const volatile std::uint32_t* change = &shared->change;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A writer that lost its core halfway would otherwise see every try
        // spent before it runs again.
        if (attempt > 0) std::this_thread::yield();
        const std::uint32_t before = *change;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 != 0) continue;
        std::memcpy(&copy, shared, sizeof copy);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (*change == before) {
            copy.deckPath[kSlidePicturesPathUnits - 1] = L'\0';
            copy.folder[kSlidePicturesPathUnits - 1] = L'\0';
            if (copy.slideCount > 0x7FFFFFFF) copy.slideCount = 0;
            if (copy.showLength > kSlidePicturesMaxSlides) copy.showLength = 0;
            return true;
        }
    }
    return false;
}
#endif  // _WIN32

}  // namespace telora
