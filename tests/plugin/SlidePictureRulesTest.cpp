// The slide pictures' decisions: set keys, export order, which old sets go,
// when the capture has PowerPoint to itself, picture versions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/PluginContract.h"
#include "plugin/SlidePictureRules.h"

namespace telora {
namespace {

FILETIME Time(ULONGLONG value) { return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)}; }

TEST(SlidePictureRules, ASetKeyChangesWithTheFileAndItsLastWriteOnly) {
    const std::wstring key = SlideSetKey(L"C:\\Talks\\Talk.pptx", Time(133000000000000000ull));
    EXPECT_TRUE(IsSlideSetKey(key)) << std::string(key.begin(), key.end());
    // The file system folds case: the same file by another spelling.
    EXPECT_EQ(SlideSetKey(L"c:\\TALKS\\talk.PPTX", Time(133000000000000000ull)), key);
    // Saved again, even a tick later; another file; no file time at all.
    EXPECT_NE(SlideSetKey(L"C:\\Talks\\Talk.pptx", Time(133000000000000001ull)), key);
    EXPECT_NE(SlideSetKey(L"C:\\Talks\\Talk2.pptx", Time(133000000000000000ull)), key);
    EXPECT_NE(SlideSetKey(L"C:\\Talks\\Talk.pptx", Time(0)), key);

    for (const wchar_t* name : {L"", L"0123456789abcde", L"0123456789abcdef0", L"0123456789ABCDEF", L"0123456789abcdeg",
                                L"telora-keep-this"}) {
        EXPECT_FALSE(IsSlideSetKey(name)) << std::wstring(name).size();
    }
}

TEST(SlidePictureRules, ExportsTheCurrentSlideAndTheNextFirstThenRoundFromThere) {
    const struct {
        int current, count;
        std::vector<int> show;  // a custom show's slides, in its order
        std::vector<int> order;
        int after;
    } cases[] = {
        {1, 4, {}, {1, 2, 3, 4}, 2},
        {3, 5, {}, {3, 4, 5, 1, 2}, 4},
        {5, 5, {}, {5, 1, 2, 3, 4}, 0},
        {0, 3, {}, {1, 2, 3}, 0},  // not known yet
        {9, 3, {}, {1, 2, 3}, 0},  // the end-of-show screen
        {1, 0, {}, {}, 0},
        // A custom show: its next slide, its others round from there, then the deck's.
        {5, 6, {5, 2, 4}, {5, 2, 4, 6, 1, 3}, 2},
        {2, 6, {5, 2, 4}, {2, 4, 5, 3, 6, 1}, 4},
        {4, 6, {5, 2, 4}, {4, 5, 2, 6, 1, 3}, 0},
        // A slide the custom show holds twice is followed by its first place.
        {2, 4, {2, 3, 2, 1}, {2, 3, 1, 4}, 3},
        // Shown though the custom show leaves it out (a hyperlink's jump).
        {3, 6, {5, 2, 4}, {3, 5, 2, 4, 6, 1}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.current << "/" << c.count << " show " << ::testing::PrintToString(c.show));
        EXPECT_EQ(ExportOrder(c.current, c.count, c.show), c.order);
        EXPECT_EQ(SlideAfter(c.current, c.count, c.show), c.after);
    }
}

TEST(SlidePictureRules, KeepsTheCurrentSetAndTheNewestOthersAndNothingElseGoes) {
    const std::vector<CachedSet> sets = {
        {L"aaaaaaaaaaaaaaaa", Time(400)},
        {L"bbbbbbbbbbbbbbbb", Time(100)},  // the current one, though old
        {L"cccccccccccccccc", Time(300)},
        {L"dddddddddddddddd", Time(200)},
        {L"not-a-set-folder", Time(50)},
    };
    EXPECT_EQ(SetsToRemove(sets, L"bbbbbbbbbbbbbbbb", 3), (std::vector<std::wstring>{L"dddddddddddddddd"}));
    EXPECT_EQ(SetsToRemove(sets, L"bbbbbbbbbbbbbbbb", 1),
              (std::vector<std::wstring>{L"aaaaaaaaaaaaaaaa", L"cccccccccccccccc", L"dddddddddddddddd"}));
    EXPECT_TRUE(SetsToRemove(sets, L"bbbbbbbbbbbbbbbb", 4).empty());
}

TEST(SlidePictureRules, AnExportWaitsForAPassAndForAKeyCommandsReport) {
    constexpr ULONGLONG now = 100000;
    const struct {
        const char* name;
        CaptureActivity activity;
        bool captureFirst;
    } cases[] = {
        {"idle", {false, 0, 0}, false},
        {"in a pass", {true, 0, 0}, true},
        {"key sent, no report yet", {false, now - 100, now - 5000}, true},
        {"key sent and its slide reported", {false, now - 100, now - 20}, false},
        {"key that moved nothing, waited out", {false, now - kKeyCommandFollowUpMs, now - 5000}, false},
        {"in a pass after a reported key", {true, now - 100, now - 20}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(CaptureHasPowerPoint(c.activity, now), c.captureFirst) << c.name;
}

TEST(SlidePictureRules, TheRestOfTheDeckWaitsForAPauseInTheKeysAndEachExportIsFollowedByARest) {
    EXPECT_TRUE(PresenterIsPressingKeys(0));
    EXPECT_TRUE(PresenterIsPressingKeys(kPresentingMs - 1));
    EXPECT_FALSE(PresenterIsPressingKeys(kPresentingMs));

    EXPECT_EQ(RestAfterExport(0), 0u);
    EXPECT_EQ(RestAfterExport(30), 30u);
    EXPECT_EQ(RestAfterExport(900), static_cast<DWORD>(kMaxExportRestMs));
}

TEST(SlidePictureRules, APicturesVersionFollowsItsBytesAndIsNeverZero) {
    const std::uint8_t a[] = {1, 2, 3};
    const std::uint8_t b[] = {1, 2, 4};
    EXPECT_EQ(PictureVersion(a, 3), PictureVersion(a, 3));
    EXPECT_NE(PictureVersion(a, 3), PictureVersion(b, 3));
    EXPECT_NE(PictureVersion(a, 0), 0u);
}

}  // namespace
}  // namespace telora
