// Telora.exe on one end of a cable: the handset opens the slide-text channel
// with "<PPT>", this process writes into it by name as the plug-in does from
// inside the host, and the handset receives the texts.
#include <gtest/gtest.h>

#include <string>

#include "common/Handles.h"
#include "tests/support/SlideTextWriter.h"
#include "tests/support/TeloraOverCable.h"

namespace telora::handset {
namespace {

constexpr DWORD kWaitMs = 5000;

bool EventExists(const wchar_t* name) { return UniqueHandle(::OpenEventW(SYNCHRONIZE, FALSE, name)).valid(); }

bool WaitUntil(bool (*condition)(const wchar_t*), const wchar_t* name, bool wanted) {
    for (DWORD waited = 0; condition(name) != wanted; waited += 20) {
        if (waited >= kWaitMs) return false;
        ::Sleep(20);
    }
    return true;
}

// The writer's side, opened by name in another process than the host.
using Writer = tests::ChannelWriter;

using SlideTextOverCable = tests::TeloraOverCable;

TEST_F(SlideTextOverCable, PptOpensTheChannelTextsReachTheHandsetNopptClosesIt) {
    StartTelora();
    const std::wstring titles = L"<TITLES>1. Intro\r\n2. Numbers \u00fcber alles\r\n";
    const std::wstring current = L"<SLIDE>2</SLIDE><NOTES>speak slowly</NOTES>";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first opening" : "opened again after <NOPPT>");
        ASSERT_TRUE(handset.SendCommand(L"<PPT>"));
        ASSERT_TRUE(WaitUntil(EventExists, L"EXITPPTSENDTHREAD", true));
        {
            Writer writer;
            ASSERT_TRUE(writer.Open());
            for (const std::wstring& text : {titles, current}) {
                ASSERT_TRUE(writer.Write(text));
                const auto message = handset.Next(kWaitMs);
                ASSERT_TRUE(message);
                EXPECT_EQ(message->kind, HostMessageKind::SlideText);
                EXPECT_EQ(message->byteCount, text.size() * 2);
                EXPECT_EQ(message->text, text);
            }
        }  // the plug-in lets go of the channel when it gets "<NOPPT>"
        ASSERT_TRUE(handset.SendCommand(L"<NOPPT>"));
        EXPECT_TRUE(WaitUntil(EventExists, L"EXITPPTSENDTHREAD", false));
        EXPECT_TRUE(WaitUntil(EventExists, L"PPTEVENTWRITE", false));
        EXPECT_TRUE(handset.CollectFor(300).empty());
    }
}

}  // namespace
}  // namespace telora::handset
