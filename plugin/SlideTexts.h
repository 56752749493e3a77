// The two texts the capture thread hands to the host through "PPTTEXT": the
// title list of a presentation and the report of its current slide. Pure
// text logic, no window and no PowerPoint.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/PluginContract.h"

namespace telora {

// The handset shows a slide title in at most this many units.
inline constexpr size_t kTitleMaxUnits = 35;

// The text cut to at most maxUnits units. A cut never separates the two
// halves of a surrogate pair: the handset would show a broken character, so
// the pair goes as a whole, one unit earlier.
std::wstring CutAtUnitBoundary(std::wstring_view text, size_t maxUnits);

// "<TITLES>" "<" name ">" "<" count ">"; a negative count is written as 0.
std::wstring TitleListHead(std::wstring_view name, int count);
// "< " index "." title ">" with the title cut to kTitleMaxUnits, or
// "< " index ". >" when the slide has no readable title.
std::wstring TitleListItem(int index, const std::optional<std::wstring>& title);
// Appends the item when the whole list still fits the area; false (and the
// list unchanged) when it does not. An over-long list thus keeps the first
// slides' items whole instead of ending inside one.
bool AppendTitleListItem(std::wstring& list, int index, const std::optional<std::wstring>& title);
// Head and one item per title (slide 1 first), as far as they fit the area.
std::wstring BuildTitleList(std::wstring_view name, int count,
                            const std::vector<std::optional<std::wstring>>& titles);

// slide ":" notes, cut to what fits the area.
std::wstring BuildSlideReport(int slide, std::wstring_view notes);

// Puts a text into an area of kSlideTextAreaBytes bytes the way the host reads
// it: the whole area zero-filled, then the units (at most kSlideTextMaxUnits,
// cut as CutAtUnitBoundary cuts) from its first byte, so a NUL unit always
// follows and nothing is written past the area's end.
void PutTextInArea(void* area, std::wstring_view text);

}  // namespace telora
