/*
 * Builds the title list and slide report texts, and writes text into a fixed-size byte area as
 * UTF-16LE. Every result is cut to kSlideTextMaxUnits without splitting a surrogate pair.
 */
#include "plugin/SlideTexts.h"

#include <cstring>

namespace telora {
namespace {

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::wstring CutAtUnitBoundary(std::wstring_view text, size_t maxUnits) {
    if (text.size() <= maxUnits) return std::wstring(text);
    size_t kept = maxUnits;
    // A high surrogate in the last kept place would lose its pair, so it is dropped too; with
    // maxUnits 5 and a high surrogate at index 4, four units are kept.
    if (kept > 0 && IsHighSurrogate(text[kept - 1])) --kept;
    return std::wstring(text.substr(0, kept));
}

std::wstring TitleListHead(std::wstring_view name, int count) {
    std::wstring head = L"<TITLES><";
    head += name;
    head += L"><";
    // A negative count is written as 0.
    head += std::to_wstring(count < 0 ? 0 : count);
    head += L">";
    return head;
}

std::wstring TitleListItem(int index, const std::optional<std::wstring>& title) {
    std::wstring item = L"< " + std::to_wstring(index);
    if (title) {
        item += L".";
        item += CutAtUnitBoundary(*title, kTitleMaxUnits);
    } else {
        // A missing title gives "< 3. >" for index 3; a title "Intro" gives "< 3.Intro>".
        item += L". ";
    }
    item += L">";
    return item;
}

bool AppendTitleListItem(std::wstring& list, int index, const std::optional<std::wstring>& title) {
    const std::wstring item = TitleListItem(index, title);
    // An item is added whole or not at all: one that would take the list past the limit is refused
    // and the list stays unchanged.
    if (list.size() + item.size() > kSlideTextMaxUnits) return false;
    list += item;
    return true;
}

std::wstring BuildTitleList(std::wstring_view name, int count,
                            const std::vector<std::optional<std::wstring>>& titles) {
    std::wstring list = CutAtUnitBoundary(TitleListHead(name, count), kSlideTextMaxUnits);
    int index = 1;
    for (const auto& title : titles) {
        // Stops at the first refusal, so every later title is dropped, even a shorter one.
        if (!AppendTitleListItem(list, index++, title)) break;
    }
    return list;
}

std::wstring BuildSlideReport(int slide, std::wstring_view notes) {
    std::wstring report = std::to_wstring(slide) + L":";
    report += notes;
    return CutAtUnitBoundary(report, kSlideTextMaxUnits);
}

void PutTextInArea(void* area, std::wstring_view text) {
    const std::wstring fitting = CutAtUnitBoundary(text, kSlideTextMaxUnits);
    // The whole area is cleared first, so every byte past the text is zero.
    std::memset(area, 0, kSlideTextAreaBytes);
    // Unit by unit as UTF-16LE, whatever the size of wchar_t where this is built.
    auto* bytes = static_cast<unsigned char*>(area);
    for (size_t i = 0; i < fitting.size(); ++i) {
        bytes[2 * i] = static_cast<unsigned char>(fitting[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>((fitting[i] >> 8) & 0xFF);
    }
}

}  // namespace telora
