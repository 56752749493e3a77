// The two texts of the capture thread, built without PowerPoint: the title
// list with its cut titles, the slide report, and what happens to a text
// that does not fit the host's area.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plugin/SlideTexts.h"

namespace telora {
namespace {

using Titles = std::vector<std::optional<std::wstring>>;

const wchar_t kSmile[] = L"\U0001F600";  // one surrogate pair

std::wstring Forty() { return L"A title of exactly forty characters here"; }

Titles NineWithoutTitleThenOne() {
    Titles titles(9, std::nullopt);
    titles.push_back(L"Ten");
    return titles;
}

TEST(TitleList, ItemsNameTheSlidesAndCutLongTitles) {
    ASSERT_EQ(Forty().size(), 40u);
    struct Case {
        const char* what;
        std::wstring name;
        int count;
        Titles titles;
        std::wstring expected;
    };
    const Case cases[] = {
        {"a slide without title between two with", L"Talk.ppt", 3, {L"Welcome", std::nullopt, L"Questions"},
         L"<TITLES><Talk.ppt><3>< 1.Welcome>< 2. >< 3.Questions>"},
        {"40 characters go as their first 35", L"a.ppt", 1, {Forty()},
         L"<TITLES><a.ppt><1>< 1.A title of exactly forty characters>"},
        {"35 characters stay whole", L"a.ppt", 1, {std::wstring(35, L'x')},
         L"<TITLES><a.ppt><1>< 1." + std::wstring(35, L'x') + L">"},
        {"an empty placeholder is a title", L"a.ppt", 1, {L""}, L"<TITLES><a.ppt><1>< 1.>"},
        {"a cut never splits a surrogate pair", L"a.ppt", 1, {std::wstring(34, L'x') + kSmile},
         L"<TITLES><a.ppt><1>< 1." + std::wstring(34, L'x') + L">"},
        {"a pair that ends at unit 35 stays", L"a.ppt", 1, {std::wstring(33, L'x') + kSmile + L"y"},
         L"<TITLES><a.ppt><1>< 1." + std::wstring(33, L'x') + kSmile + L">"},
        {"numbers without leading zeros", L"a.ppt", 10, NineWithoutTitleThenOne(),
         L"<TITLES><a.ppt><10>< 1. >< 2. >< 3. >< 4. >< 5. >< 6. >< 7. >< 8. >< 9. >< 10.Ten>"},
        {"no slides", L"Empty.ppt", 0, {}, L"<TITLES><Empty.ppt><0>"},
        {"a negative count is 0", L"Odd.ppt", -3, {}, L"<TITLES><Odd.ppt><0>"},
        {"nothing open", L"", 0, {}, L"<TITLES><><0>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BuildTitleList(c.name, c.count, c.titles), c.expected);
    }
}

TEST(SlideReport, IsTheNumberAColonAndTheNotes) {
    EXPECT_EQ(BuildSlideReport(3, L"First paragraph\rSecond"), L"3:First paragraph\rSecond");
    EXPECT_EQ(BuildSlideReport(12, L""), L"12:");
    EXPECT_EQ(BuildSlideReport(0, L""), L"0:");
}

// Whatever PowerPoint hands over, the text ends inside the area, and ends
// well-formed: whole items of a title list, whole characters of a report.
TEST(OverlongTexts, AreCutToWhatTheAreaHolds) {
    const std::wstring longTitle(35, L't');
    const Titles manySlides(2000, longTitle);
    const std::wstring list = BuildTitleList(L"Huge.ppt", 2000, manySlides);
    ASSERT_LE(list.size(), kSlideTextMaxUnits);
    const std::wstring head = L"<TITLES><Huge.ppt><2000>";
    ASSERT_EQ(list.compare(0, head.size(), head), 0);
    // Items 1..k, each whole, and item k+1 would not have fitted.
    size_t position = head.size();
    int items = 0;
    while (position < list.size()) {
        const std::wstring item = L"< " + std::to_wstring(items + 1) + L"." + longTitle + L">";
        ASSERT_EQ(list.compare(position, item.size(), item), 0) << "item " << items + 1;
        position += item.size();
        ++items;
    }
    const std::wstring next = L"< " + std::to_wstring(items + 1) + L"." + longTitle + L">";
    EXPECT_GT(list.size() + next.size(), kSlideTextMaxUnits);
    EXPECT_GT(items, 300);

    const std::wstring notes(20000, L'n');
    EXPECT_EQ(BuildSlideReport(7, notes), L"7:" + notes.substr(0, kSlideTextMaxUnits - 2));

    // Unit 16383 would be the first half of a pair: the pair goes as a whole.
    const std::wstring splitNotes = std::wstring(kSlideTextMaxUnits - 3, L'n') + kSmile + L"tail";
    EXPECT_EQ(BuildSlideReport(7, splitNotes), L"7:" + std::wstring(kSlideTextMaxUnits - 3, L'n'));

    // A name beyond all reason still leaves a text that fits.
    EXPECT_LE(BuildTitleList(std::wstring(40000, L'a'), 1, {L"x"}).size(), kSlideTextMaxUnits);
}

TEST(OverlongTexts, NeverReachPastTheAreaAndAlwaysEndWithANul) {
    constexpr size_t kGuard = 64;
    std::vector<unsigned char> memory(kSlideTextAreaBytes + kGuard, 0xCD);
    auto unitAt = [&](size_t index) {
        wchar_t unit;
        std::memcpy(&unit, memory.data() + index * sizeof(wchar_t), sizeof unit);
        return unit;
    };

    PutTextInArea(memory.data(), std::wstring(20000, L'z'));
    EXPECT_EQ(unitAt(0), L'z');
    EXPECT_EQ(unitAt(kSlideTextMaxUnits - 1), L'z');
    EXPECT_EQ(unitAt(kSlideTextMaxUnits), L'\0');
    for (size_t i = kSlideTextAreaBytes; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xCD) << "byte " << i;

    // A short text after a long one: nothing of the long one is left behind it.
    PutTextInArea(memory.data(), L"2:");
    EXPECT_EQ(unitAt(0), L'2');
    EXPECT_EQ(unitAt(1), L':');
    for (size_t i = 2 * sizeof(wchar_t); i < kSlideTextAreaBytes; ++i) ASSERT_EQ(memory[i], 0) << "byte " << i;
}

}  // namespace
}  // namespace telora
