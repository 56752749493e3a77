// The small rules of the user interface: which port entry the list starts
// on, how the tray tip is cut, how big the skin's fonts are, what the connect
// button does in each state of the link, and what each reminder says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/connection/ControlRules.h"
#include "host/ui/PortList.h"
#include "host/ui/ReminderWindow.h"
#include "host/ui/SkinFonts.h"
#include "host/ui/TrayIcon.h"

namespace telora {
namespace {

TEST(PortList, StartsOnTheWholeEntryOfTheSavedPortElseTheLastOneWithTheStack) {
    struct Case {
        std::vector<int> numbers;
        bool bluetoothStack;
        int fixedPort;
        std::wstring saved;
        int expected;
    } cases[] = {
        {{1, 10}, false, 0, L"1", 0},      // COM1, never COM10 by its prefix
        {{10, 1}, false, 0, L"1", 1},
        {{1, 10}, false, 0, L"10", 1},
        {{3, 5, 7}, true, 0, L"5", 1},
        {{3, 5, 7}, true, 0, L"9", 2},     // no such entry: the last with the stack
        {{3, 5, 7}, true, 0, L"", 2},
        {{1, 2, 3}, false, 0, L"9", -1},   // without the stack nothing
        {{1, 2, 3}, false, 0, L"", -1},
        {{}, true, 0, L"", -1},
        {{12}, false, 12, L"5", 0},        // the command line's port wins
        {{1, 2}, false, 0, L"02", -1},     // "COM02" is no entry
    };
    for (const Case& c : cases) {
        PortChoice choice;
        choice.numbers = c.numbers;
        choice.bluetoothStack = c.bluetoothStack;
        choice.fixedPort = c.fixedPort;
        EXPECT_EQ(StartPortItem(choice, c.saved), c.expected) << "saved \"" << ::testing::PrintToString(c.saved)
                                                             << "\", stack " << c.bluetoothStack;
    }
}

TEST(TrayTip, FitsTheSmallestRecordWithoutSplittingACharacter) {
    const std::wstring sixtyThree(63, L'x');
    EXPECT_EQ(TrayTipText(L"Telora"), L"Telora");
    EXPECT_EQ(TrayTipText(sixtyThree), sixtyThree);
    EXPECT_EQ(TrayTipText(sixtyThree + L"yz"), sixtyThree);
    // A character outside the basic plane that would straddle the cut goes whole.
    const std::wstring straddling = std::wstring(62, L'x') + L"\U0001F4F1";
    EXPECT_EQ(TrayTipText(straddling), std::wstring(62, L'x'));
}

TEST(SkinFonts, HeightFollowsTheResolutionAndTruncatesTowardZero) {
    struct Case {
        int dpi;
        int points;
        int height;
    } cases[] = {{96, 9, -12}, {120, 9, -15}, {144, 9, -18}, {110, 9, -13}, {96, 10, -13}, {72, 9, -9}};
    for (const Case& c : cases) EXPECT_EQ(FontHeight(c.dpi, c.points), c.height) << c.dpi << " dpi, " << c.points;
}

TEST(ConnectButton, ActsByTheStateOfTheLink) {
    using A = ConnectAction;
    struct Case {
        bool stack, connected, searchRecorded, reader;
        A expected;
    } cases[] = {
        {true, true, true, false, A::kConfirmFoundLink},   // the search's find waits for the user
        {true, true, true, true, A::kDisconnect},
        {true, true, false, true, A::kDisconnect},
        {true, true, false, false, A::kNothing},           // a port that no search of ours holds
        {true, false, true, false, A::kResetAndRemind},    // the search found nothing in time
        {true, false, false, false, A::kResetAndRemind},
        {false, false, false, false, A::kConnectChosenPort},
        {false, true, false, true, A::kDisconnect},
        {false, true, true, false, A::kNothing},           // without the stack nothing waits for confirmation
    };
    for (const Case& c : cases) {
        const ConnectFacts facts{c.stack, c.connected, c.searchRecorded, c.reader};
        EXPECT_EQ(DecideConnect(facts), c.expected)
            << c.stack << c.connected << c.searchRecorded << c.reader;
    }
    // Only a search still running without a link is given its grace time.
    EXPECT_TRUE(WaitsForSearch({true, false, true, false}, true));
    EXPECT_FALSE(WaitsForSearch({true, false, true, false}, false));
    EXPECT_FALSE(WaitsForSearch({true, true, true, false}, true));
    EXPECT_FALSE(WaitsForSearch({false, false, true, false}, true));
}

TEST(Reminder, EachKindHasItsMessageAndOnlyTheFirstOffersTheSearch) {
    struct Case {
        int kind;
        UINT message;
        bool search;
    } cases[] = {{0, 160, true}, {1, 180, false}, {2, 181, false}, {3, 147, false},
                 {4, 147, false}, {5, 160, false}, {-1, 160, false}};
    for (const Case& c : cases) {
        const ReminderLayout layout = ReminderLayoutFor(c.kind);
        EXPECT_EQ(layout.messageId, c.message) << c.kind;
        EXPECT_EQ(layout.offersSearch, c.search) << c.kind;
    }
    // Centred, truncated toward zero: the close button of 76 in 224 and 225.
    EXPECT_EQ(CentredLeft(224, 76), 74);
    EXPECT_EQ(CentredLeft(225, 76), 74);
}

}  // namespace
}  // namespace telora
