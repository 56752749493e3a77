// Thousands of random and mutated handset messages through Telora.exe: after
// every few hundred the program must still live and answer the greeting and
// the window query, with and without a plug-in bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/WireFuzz.h"
#include "tests/support/TeloraOverCable.h"

namespace telora::tests {
namespace {

struct Run {
    const char* name;
    uint32_t seed;
    bool pluginBound;
};

class WireFuzz : public TeloraOverCable, public ::testing::WithParamInterface<Run> {
protected:
    bool Contains(const std::vector<std::wstring>& messages, const std::wstring& wanted) {
        return std::find(messages.begin(), messages.end(), wanted) != messages.end();
    }

    // The host still greets back and still answers a window query. What an
    // earlier message started (a listing, say) may still be coming, so the
    // answers are looked for among everything that arrives.
    void ExpectStillAnswering(int sent) {
        ASSERT_TRUE(telora.running()) << "Telora ended after " << sent << " messages";
        bool greeted = false;
        bool answered = false;
        std::wstring heard;  // for the failure message
        for (int attempt = 0; attempt < 5 && !(greeted && answered); ++attempt) {
            if (!greeted) {
                ASSERT_TRUE(handset.SendCommand(L"KEMUTEST"));
                const auto messages = Described(handset.CollectUntilQuiet(kAnswerQuietMs, kAnswerLimitMs));
                for (const auto& m : messages) heard += m.substr(0, 40) + L" | ";
                greeted = Contains(messages, L"NEXT");
            }
            if (greeted && !answered) {
                ASSERT_TRUE(handset.SendCommand(L"CURRENTWINDOW:"));
                const auto messages = Described(handset.CollectUntilQuiet(kAnswerQuietMs, kAnswerLimitMs));
                for (const auto& m : messages) heard += m.substr(0, 40) + L" | ";
                answered = Contains(messages, L"CURRENTWINDOW:FALSE") || Contains(messages, L"CURRENTWINDOW:TRUE");
            }
        }
        const std::string heardText(heard.begin(), heard.end());
        EXPECT_TRUE(greeted) << "no answer to the greeting after " << sent << " messages; heard: " << heardText;
        EXPECT_TRUE(answered) << "no answer to the window query after " << sent << " messages; heard: " << heardText;
    }
};

TEST_P(WireFuzz, TeloraLivesAndAnswersThroughRandomMessages) {
    ScratchFolder share(L"telora-fuzz");
    ASSERT_TRUE(share.AddFile(L"talk.ppt"));
    ASSERT_TRUE(share.AddFile(L"sub\\deck.pps"));
    StartTelora(L" --share \"" + share.path() + L"\"");
    if (GetParam().pluginBound) {
        // The recording plug-in of the protocol tests: commands reach a plug-in
        // without driving any window.
        ASSERT_TRUE(handset.SendCommand(L"LIB:PROTOCOLTESTPLUGIN.DLL,ZEDU_TEST_ENTRY"));
        ::Sleep(500);
    }

    fuzz::WireFuzzer fuzzer(GetParam().seed);
    // The suite sends a short run; bench/wirefuzz.sh a long one.
    const char* wanted = std::getenv("TELORA_WIRE_FUZZ_MESSAGES");
    const int kMessages = wanted ? std::max(1, std::atoi(wanted)) : 1200;
    const int kCheckEvery = 300;
    for (int sent = 1; sent <= kMessages; ++sent) {
        ASSERT_TRUE(handset.SendBytes(fuzzer.Next()));
        // Paced a little, so that most messages are reads of their own.
        ::Sleep(3);
        if (sent % kCheckEvery == 0) {
            ExpectStillAnswering(sent);
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, WireFuzz,
                         ::testing::Values(Run{"NoPlugin", 20261213u, false}, Run{"PluginBound", 7u, true}),
                         [](const ::testing::TestParamInfo<Run>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telora::tests
