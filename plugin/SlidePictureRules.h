// The slide pictures' decisions, without files, threads or PowerPoint: the
// key of a deck's set of pictures, the order of the exports, which old sets
// go, when the capture has PowerPoint to itself, and a picture's version.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telora {

// 16 lower-case hex digits from the deck's full path (case folded, as the
// file system folds it) and its last-write time: another file, or the same
// file saved again, gets another set.
std::wstring SlideSetKey(std::wstring_view fullPath, FILETIME lastWrite);
bool IsSlideSetKey(std::wstring_view name);

// The slides to export, in order: the current one, the next, then the rest
// from there to the end and round from the first. current outside 1..count
// counts as 1. While a custom show runs (showOrder: its slides by their
// numbers in the deck, in its order), its slides come first after the
// current one, from the one it shows next and round, then the deck's others.
std::vector<int> ExportOrder(int current, int count, const std::vector<int>& showOrder = {});

// The slide the show brings after current: in a custom show that holds it,
// the next of its slides (0 after its last); else the deck's next (0 after
// the last).
int SlideAfter(int current, int count, const std::vector<int>& showOrder);

// A set of pictures found in the cache, by its folder's name and time.
struct CachedSet {
    std::wstring key;
    FILETIME lastWrite{};
};

// The sets to remove so that the current one and the newest others make
// keep sets in all. Folders whose names are no set key are never touched.
std::vector<std::wstring> SetsToRemove(std::vector<CachedSet> sets, std::wstring_view current, int keep);

// What the capture thread last did, for the rule below. Ticks are
// GetTickCount64 values; 0 means never.
struct CaptureActivity {
    bool looking = false;             // in a pass: PowerPoint answers it
    ULONGLONG keyCommandAt = 0;       // keys were last sent to PowerPoint
    ULONGLONG slideReportedAt = 0;    // a slide report was last written
};

// The capture's looks that follow a key command span about this long; a key
// that moves no slide is waited out for no longer.
inline constexpr ULONGLONG kKeyCommandFollowUpMs = 1550;

// An export keeps PowerPoint's window thread busy for tens of milliseconds:
// none starts while the capture is in a pass, nor after a key command until
// its slide has been reported (or its follow-up looks are over).
bool CaptureHasPowerPoint(const CaptureActivity& activity, ULONGLONG now);

// A key command that comes while PowerPoint draws a picture waits for it.
// So while the presenter presses keys (the last key command, or the last
// move to another slide by keys at the PC or a clicker, is younger than
// this), only the pictures the phone shows now are exported: the slide
// shown and the next. The rest of the deck waits for a pause in the keys.
inline constexpr ULONGLONG kPresentingMs = 3000;
// sinceKeyCommandMs: since keys were last sent; at least kPresentingMs
// when none ever were.
bool PresenterIsPressingKeys(ULONGLONG sinceKeyCommandMs);

// After each export the thread rests as long as the export took (at most a
// quarter of a second): PowerPoint's window thread stays free half of the
// time for whatever else asks it.
inline constexpr ULONGLONG kMaxExportRestMs = 250;
DWORD RestAfterExport(ULONGLONG exportMs);


}  // namespace telora
