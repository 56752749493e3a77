/*
 * Implements the rules declared beside it as plain functions with no shared state, so they can be
 * tested without PowerPoint. Set keys are an FNV-1a hash of the folded path and the write time.
 * The export planners order slide numbers by the current slide and any custom show. SetsToRemove
 * chooses stale cache folders, and the timing tests decide when exports may use PowerPoint.
 */
#include "plugin/SlidePictureRules.h"

#include <algorithm>
#include <cwctype>

namespace telora {
namespace {

constexpr std::uint64_t kFnv64Offset = 0xCBF29CE484222325ull;
constexpr std::uint64_t kFnv64Prime = 0x100000001B3ull;
constexpr std::size_t kKeyDigits = 16;

// FNV-1a step: each byte is XORed in before the multiply.
void Mix(std::uint64_t& hash, std::uint8_t byte) {
    hash ^= byte;
    hash *= kFnv64Prime;
}

bool Newer(const FILETIME& a, const FILETIME& b) { return ::CompareFileTime(&a, &b) > 0; }

}  // namespace

std::wstring SlideSetKey(std::wstring_view fullPath, FILETIME lastWrite) {
    std::uint64_t hash = kFnv64Offset;
    for (const wchar_t unit : fullPath) {
        // Slashes become backslashes and each unit is lower-cased, so "C:/Deck.pptx" and
        // "c:\deck.pptx" give one key; each UTF-16 unit enters as two bytes, low first.
        const auto folded = static_cast<std::uint16_t>(std::towlower(unit == L'/' ? L'\\' : unit));
        Mix(hash, static_cast<std::uint8_t>(folded & 0xFF));
        Mix(hash, static_cast<std::uint8_t>(folded >> 8));
    }
    // The path's end, so that no path and time run into another pair.
    Mix(hash, 0);
    Mix(hash, 0);
    const std::uint64_t time = (static_cast<std::uint64_t>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime;
    // The 64-bit write time enters low byte first.
    for (int shift = 0; shift < 64; shift += 8) Mix(hash, static_cast<std::uint8_t>(time >> shift));

    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring key(kKeyDigits, L'0');
    // Digit i from the right is the hash's i-th nibble, so the key is the hash in hex, zero-padded
    // to 16 digits.
    for (std::size_t i = 0; i < kKeyDigits; ++i) key[kKeyDigits - 1 - i] = kDigits[(hash >> (4 * i)) & 0xF];
    return key;
}

bool IsSlideSetKey(std::wstring_view name) {
    return name.size() == kKeyDigits &&
           std::all_of(name.begin(), name.end(), [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

std::vector<int> ExportOrder(int current, int count, const std::vector<int>& showOrder) {
    std::vector<int> order;
    if (count < 1) return order;
    if (current < 1 || current > count) current = 1;
    order.reserve(static_cast<std::size_t>(count));
    // Indexed by slide number from 1; add drops numbers outside 1..count and repeats, so each
    // slide appears at most once.
    std::vector<bool> listed(static_cast<std::size_t>(count) + 1, false);
    const auto add = [&](int slide) {
        if (slide < 1 || slide > count || listed[static_cast<std::size_t>(slide)]) return;
        listed[static_cast<std::size_t>(slide)] = true;
        order.push_back(slide);
    };
    add(current);
    const auto shown = std::find(showOrder.begin(), showOrder.end(), current);
    // Example: showOrder {5,2,7} with current 2 gives from 2, adding 7 then 5, and 2 is skipped as
    // listed; a current not in the show starts at the show's first slide.
    const std::size_t from = shown == showOrder.end() ? 0 : static_cast<std::size_t>(shown - showOrder.begin()) + 1;
    for (std::size_t step = 0; step < showOrder.size(); ++step) add(showOrder[(from + step) % showOrder.size()]);
    // Wraps through the deck: current 3 of 5 adds 4, 5, 1, 2.
    for (int step = 1; step < count; ++step) add((current - 1 + step) % count + 1);
    return order;
}

int SlideAfter(int current, int count, const std::vector<int>& showOrder) {
    const auto shown = std::find(showOrder.begin(), showOrder.end(), current);
    if (shown != showOrder.end()) {
        // With count 5 and show {4,2}, current 2 is last and gives 0.
        const int next = shown + 1 == showOrder.end() ? 0 : *(shown + 1);
        return next >= 1 && next <= count ? next : 0;
    }
    return current >= 1 && current < count ? current + 1 : 0;
}

std::vector<std::wstring> SetsToRemove(std::vector<CachedSet> sets, std::wstring_view current, int keep) {
    sets.erase(std::remove_if(sets.begin(), sets.end(),
                              [&](const CachedSet& set) { return !IsSlideSetKey(set.key) || set.key == current; }),
               sets.end());
    // Sorted newest first, so every set after the first keep-1 goes; with keep 3 and five others,
    // the three oldest are returned.
    std::sort(sets.begin(), sets.end(), [](const CachedSet& a, const CachedSet& b) { return Newer(a.lastWrite, b.lastWrite); });
    // The current set is one of those kept.
    const std::size_t others = static_cast<std::size_t>(std::max(keep - 1, 0));
    std::vector<std::wstring> removed;
    for (std::size_t i = others; i < sets.size(); ++i) removed.push_back(sets[i].key);
    return removed;
}

bool CaptureHasPowerPoint(const CaptureActivity& activity, ULONGLONG now) {
    if (activity.looking) return true;
    // Never a key command, or a slide reported since one: the capture is done with PowerPoint.
    if (activity.keyCommandAt == 0 || activity.slideReportedAt >= activity.keyCommandAt) return false;
    return now - activity.keyCommandAt < kKeyCommandFollowUpMs;
}

bool PresenterIsPressingKeys(ULONGLONG sinceKeyCommandMs) { return sinceKeyCommandMs < kPresentingMs; }

// An 80 ms export rests 80 ms; a 400 ms one rests 250.
DWORD RestAfterExport(ULONGLONG exportMs) { return static_cast<DWORD>(std::min(exportMs, kMaxExportRestMs)); }

}  // namespace telora
