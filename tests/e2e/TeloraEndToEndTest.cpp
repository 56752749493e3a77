// Telora.exe as a user runs it with a handset on a known port: started on one
// end of a cable, driven from the other end exactly as a handset drives it,
// and closed through its window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/EndToEndSupport.h"

namespace telora::handset {
namespace {

using testing::Described;
using testing::TeloraOverCable;

const std::vector<std::wstring> kFiveNext(5, L"NEXT");

TEST_F(TeloraOverCable, GreetingsAreAnsweredWithFiveNextAndBadOnesWithSilence) {
    StartTelora();
    struct Case {
        const wchar_t* greeting;
        std::vector<std::wstring> answer;
    };
    const Case cases[] = {
        {L"KEMUTEST", kFiveNext},
        {L"kemutest", kFiveNext},
        {L"KEMUTEST-ESF ", kFiveNext},
        {L"hello KEMUTEST-esf-x2 and more", kFiveNext},
        {L"LIB:KEMUTEST", kFiveNext},
        // A capability list must end with a blank.
        {L"KEMUTEST-ESF", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(handset.SendCommand(c.greeting));
        EXPECT_EQ(Described(handset.CollectUntilQuiet(kAnswerQuietMs, kAnswerLimitMs)), c.answer) << c.greeting;
    }
}

TEST_F(TeloraOverCable, AnswersWindowQueriesAndStopsOnlyForEsfHandsets) {
    StartTelora();
    struct Case {
        bool esf;
        const wchar_t* command;
        std::vector<std::wstring> answer;
    };
    const Case cases[] = {
        {false, L"CURRENTWINDOW:", {L"CURRENTWINDOW:FALSE"}},
        {false, L"currentwindow:anything", {L"CURRENTWINDOW:FALSE"}},
        // Without a plug-in the host has nobody to pass other commands to.
        {false, L"<PPT>HELLO", {}},
        {false, L"KEMUSTOP", {}},
        {true, L"KEMUSTOP", {L"FILEPATH:END"}},
        {true, L"CURRENTWINDOW:", {L"CURRENTWINDOW:FALSE"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(handset.SendGreeting(c.esf ? std::vector<std::wstring>{L"ESF"} : std::vector<std::wstring>{}));
        ASSERT_EQ(Described(handset.CollectUntilQuiet(kAnswerQuietMs, kAnswerLimitMs)), kFiveNext);
        ASSERT_TRUE(handset.SendCommand(c.command));
        EXPECT_EQ(Described(handset.CollectUntilQuiet(kAnswerQuietMs, kAnswerLimitMs)), c.answer)
            << c.command << (c.esf ? " after an ESF greeting" : " after a plain greeting");
    }
}

}  // namespace
}  // namespace telora::handset
