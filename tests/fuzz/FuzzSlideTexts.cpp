// The two texts the capture writes, from any presentation name, titles and
// notes: they must fit the channel's area, keep whole surrogate pairs at a
// cut, and never be written past the area's end.
#include <vector>

#include "common/PluginContract.h"
#include "plugin/SlideTexts.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace telora;
    if (size < 2) return 0;
    const int count = static_cast<int>(static_cast<int8_t>(data[0])) * 64 + data[1];
    const auto parts = fuzz::Parts(fuzz::Units(data + 2, size - 2), 4);
    std::vector<std::optional<std::wstring>> titles;
    for (const wchar_t unit : parts[1]) {
        if (unit % 3 == 0) {
            titles.emplace_back();
        } else {
            titles.emplace_back(parts[2].substr(0, unit % 97));
        }
    }
    const std::wstring list = BuildTitleList(parts[0], count, titles);
    if (list.size() > kSlideTextMaxUnits) __builtin_trap();
    const std::wstring report = BuildSlideReport(count, parts[3]);
    if (report.size() > kSlideTextMaxUnits) __builtin_trap();
    // A cut never leaves a high surrogate whose low half followed it.
    const std::wstring& notes = parts[3];
    const std::wstring cut = CutAtUnitBoundary(notes, data[1]);
    if (cut.size() > data[1] || notes.compare(0, cut.size(), cut) != 0) __builtin_trap();
    if (cut.size() < notes.size() && !cut.empty() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF &&
        notes[cut.size()] >= 0xDC00 && notes[cut.size()] <= 0xDFFF) {
        __builtin_trap();
    }

    // The area with a guard after it: nothing may land in the guard.
    std::vector<unsigned char> area(kSlideTextAreaBytes + 64, 0xA5);
    PutTextInArea(area.data(), parts[3] + parts[3] + parts[3]);
    for (size_t i = kSlideTextAreaBytes; i < area.size(); ++i) {
        if (area[i] != 0xA5) __builtin_trap();
    }
    return 0;
}
