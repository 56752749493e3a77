// The text rules of the plug-in's commands, case by case.
#include <gtest/gtest.h>

#include "plugin/CommandText.h"
#include "plugin/HookRules.h"

namespace telora {
namespace {

TEST(SplitCommand, SplitsAtTheFirstColonThatHasAHead) {
    struct Case {
        const wchar_t* text;
        bool isCommand;
        const wchar_t* head;
        const wchar_t* rest;
    } cases[] = {
        {L"PP11FRAMECLASS:0X27", true, L"PP11FRAMECLASS", L"0X27"},
        {L"CALL:POWERPNT.EXE:C:\\TALK.PPT<", true, L"CALL", L"POWERPNT.EXE:C:\\TALK.PPT<"},
        {L"<PPT>", true, L"", L"<PPT>"},
        {L":<PPT>", true, L"", L":<PPT>"},          // a leading colon gives no head
        {L"X:<PPT>", true, L"X", L"<PPT>"},
        {L"CURRENTWINDOW:", false, L"", L""},       // a head with nothing after it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text)));
        const auto parts = SplitCommand(c.text);
        ASSERT_EQ(parts.has_value(), c.isCommand);
        if (!parts) continue;
        EXPECT_EQ(parts->head, c.head);
        EXPECT_EQ(parts->rest, c.rest);
    }
}

// The plug-in folds a message as the host's command reader does, a to z
// only: a letter that a locale's rules would fold (the dotless i to I, the
// long s to S) must not make a command of the plug-in out of text the host
// took for something else.
TEST(ReadCommand, UpperCasesLettersAToZOnlyThenSplits) {
    struct Case {
        const wchar_t* text;
        const wchar_t* head;
        const wchar_t* rest;
    } cases[] = {
        {L"currentwindow:pp11frameclass;x", L"CURRENTWINDOW", L"PP11FRAMECLASS;X"},
        {L"os:0x12+0x09", L"OS", L"0X12+0X09"},
        {L"call:powerpnt.exe:c:\\vortr\u00e4ge\\\u00e4pfel.ppt<", L"CALL", L"POWERPNT.EXE:C:\\VORTR\u00e4GE\\\u00e4PFEL.PPT<"},
        {L"currentw\u0131ndow:x", L"CURRENTW\u0131NDOW", L"X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text)));
        const auto parts = ReadCommand(c.text);
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->head, c.head);
        EXPECT_EQ(parts->rest, c.rest);
    }
}

TEST(IsPowerPointWindowClass, IgnoresTheCaseOfLettersAToZOnly) {
    for (const wchar_t* name : {L"PP11FRAMECLASS", L"pp9frameclass", L"PPTFRAMECLASS", L"SCREENCLASS", L"screenClass"}) {
        EXPECT_TRUE(IsPowerPointWindowClass(name)) << testing::PrintToString(std::wstring(name));
    }
    for (const wchar_t* name : {L"PPTFRAMECLA\u017f\u017f", L"PP13FRAMECLASS"}) {
        EXPECT_FALSE(IsPowerPointWindowClass(name)) << testing::PrintToString(std::wstring(name));
    }
}

TEST(WindowQueryClass, CutsAtASemicolonThatIsNotFirst) {
    EXPECT_EQ(WindowQueryClass(L"PP11FRAMECLASS;X"), L"PP11FRAMECLASS");
    EXPECT_EQ(WindowQueryClass(L"PP11FRAMECLASS"), L"PP11FRAMECLASS");
    EXPECT_EQ(WindowQueryClass(L";X"), L";X");
    EXPECT_EQ(WindowQueryClass(L"A;B;C"), L"A");
}

TEST(ParseLaunch, ReadsProgramArgumentAndRemainder) {
    struct Case {
        const wchar_t* rest;
        const wchar_t* program;
        const wchar_t* argument;
        const wchar_t* remainder;
    } cases[] = {
        {L"POWERPNT.EXE:C:\\TALK.PPT<", L"POWERPNT.EXE", L"C:\\TALK.PPT", L""},
        {L"POWERPNT.EXE:C:\\TALK.PPT<<PPT>", L"POWERPNT.EXE", L"C:\\TALK.PPT", L"<PPT>"},
        // Without "<" the argument stays empty and everything after the
        // program is a further command.
        {L"NOTEPAD.EXE:C:\\A.TXT", L"NOTEPAD.EXE", L"", L"C:\\A.TXT"},
        {L"POWERPNT.EXE:<PPT>", L"POWERPNT.EXE", L"", L"<PPT>"},
        {L"NOPROGRAM", L"", L"", L"NOPROGRAM"},
        {L":X<Y", L"", L"", L":X<Y"},
        {L"P:A<B<C", L"P", L"A", L"B<C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rest " << testing::PrintToString(std::wstring(c.rest)));
        const LaunchRequest request = ParseLaunch(c.rest);
        EXPECT_EQ(request.program, c.program);
        EXPECT_EQ(request.argument, c.argument);
        EXPECT_EQ(request.remainder, c.remainder);
    }
}

TEST(LaunchParameters, QuotesTheArgumentEvenWhenEmpty) {
    EXPECT_EQ(LaunchParameters(L"C:\\MY TALK.PPT"), L"\"C:\\MY TALK.PPT\"");
    EXPECT_EQ(LaunchParameters(L""), L"\"\"");
}

TEST(ParseKeyCombination, ReadsEachTokenAsHexInOrder) {
    struct Case {
        const wchar_t* keys;
        std::vector<BYTE> codes;
    } cases[] = {
        {L"0X27", {0x27}},
        {L"0X11+0X50", {0x11, 0x50}},
        {L"0X10+0X11+0X41", {0x10, 0x11, 0x41}},
        {L"27", {0x27}},                 // the prefix is optional
        {L" 0x1b", {0x1B}},              // blanks and a lower-case prefix, as "%x"
        {L"0X27Z", {0x27}},              // what follows the digits is ignored
        {L"0X1FF27", {0x27}},            // only the low byte is a key code
        {L"-0X1", {0xFF}},               // a sign, as "%x" takes it
        {L"+0X27", {0x27}},              // a leading "+" is a sign, not a separator
        {L"0X11++0X50", {0x11, 0x50}},   // the second "+" starts the last token as a sign
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(std::wstring(c.keys)));
        const auto codes = ParseKeyCombination(c.keys);
        ASSERT_TRUE(codes.has_value());
        EXPECT_EQ(*codes, c.codes);
    }
}

TEST(ParseKeyCombination, RejectsTheWholeCombinationWhenATokenNamesNoKey) {
    for (const wchar_t* keys : {L"0X11+", L"", L"0X11+0X", L"ZZ", L"0X11+Q+0X50", L"GOTO5", L"-"}) {
        SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(std::wstring(keys)));
        EXPECT_FALSE(ParseKeyCombination(keys).has_value());
    }
}

TEST(SplitKeyTokens, KeepsAnEmptyLastToken) {
    EXPECT_EQ(SplitKeyTokens(L"0X11+"), (std::vector<std::wstring>{L"0X11", L""}));
    EXPECT_EQ(SplitKeyTokens(L"+A+B"), (std::vector<std::wstring>{L"+A+B"}));
}

TEST(SlideJumpNumber, ReadsTheDecimalNumberAfterGoto) {
    struct Case {
        const wchar_t* keys;
        int number;
    } cases[] = {
        {L"GOTO5", 5}, {L"GOTO 12", 12}, {L"GOTO-3", -3}, {L"GOTO", 0}, {L"GOTOX", 0}, {L"GOTO7X", 7},
        {L"GOTO99999999999", 2147483647},  // clamped, not wrapped into a different slide
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(std::wstring(c.keys)));
        EXPECT_EQ(SlideJumpNumber(c.keys), c.number);
    }
}

TEST(KeyClasses, RecogniseToggleJumpAndBlanking) {
    EXPECT_TRUE(IsShowToggle(L"0X74"));
    EXPECT_TRUE(IsShowToggle(L"0X1B"));
    EXPECT_FALSE(IsShowToggle(L"0X74+0X10"));
    EXPECT_TRUE(IsSlideJump(L"GOTO5"));
    EXPECT_FALSE(IsSlideJump(L"0XGOTO"));
    EXPECT_TRUE(IsScreenBlanking(L"0X42"));
    EXPECT_TRUE(IsScreenBlanking(L"0X57"));
    EXPECT_FALSE(IsScreenBlanking(L"0X10+0X42"));
}

TEST(KeyboardHookSignal, WakesOnReleaseAndRepeatOfSlideKeysOnly) {
    constexpr LPARAM kFirstPress = 0x00000001;
    constexpr LPARAM kRelease = LPARAM(0xC0000001);
    constexpr LPARAM kRepeat = 0x40000001;
    struct Case {
        int code;
        WPARAM key;
        LPARAM info;
        HookSignal signal;
    } cases[] = {
        {HC_ACTION, VK_RIGHT, kFirstPress, HookSignal::None},
        {HC_ACTION, VK_RIGHT, kRelease, HookSignal::Capture},
        {HC_ACTION, VK_RIGHT, kRepeat, HookSignal::Capture},
        {HC_NOREMOVE, VK_RIGHT, kRelease, HookSignal::None},
        {HC_ACTION, VK_F5, kRelease, HookSignal::CaptureFromFirstSlide},
        {HC_ACTION, 'A', kRelease, HookSignal::None},
        {HC_ACTION, VK_SPACE, kRelease, HookSignal::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " key " << c.key << " info " << c.info);
        EXPECT_EQ(KeyboardHookSignal(c.code, c.key, c.info), c.signal);
    }
    for (WPARAM key : std::vector<WPARAM>{VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_NEXT, VK_PRIOR, VK_HOME, VK_END, 'N', 'P'}) {
        EXPECT_EQ(KeyboardHookSignal(HC_ACTION, key, kRelease), HookSignal::Capture) << "key " << key;
    }
}

}  // namespace
}  // namespace telora
