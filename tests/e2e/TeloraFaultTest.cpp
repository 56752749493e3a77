// Telora.exe when the other side misbehaves: a handset that stops reading
// while the link stays up must neither hang Telora nor keep it from closing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/Handles.h"
#include "common/PluginContract.h"
#include "tests/support/TeloraOverCable.h"

namespace telora::handset {
namespace {

using tests::kAnswerLimitMs;
using tests::kAnswerQuietMs;

// Long enough for a write that stalls to be given up, the link to be declared
// lost and every thread to end, with room for a loaded machine.
constexpr DWORD kCloseLimitMs = 20000;

class StalledHandset : public tests::TeloraOverCable {
protected:
    void TearDown() override {
        // What Telora wrote and nobody read still waits in the cable (the
        // relay keeps up to a megabyte for each end): read it away, or the
        // next test's handset meets it before its own answers.
        if (handset.isOpen()) handset.CollectUntilQuiet(kAnswerQuietMs, 60000);
        TeloraOverCable::TearDown();
    }

    // The program either ended by itself (the link was lost) or ends on WM_CLOSE.
    void ExpectTeloraEndsCleanly() {
        DWORD exitCode = 99;
        if (!telora.WaitForExit(0, &exitCode)) {
            ASSERT_TRUE(telora.Close(kCloseLimitMs)) << "Telora hangs behind a handset that stopped reading";
            ASSERT_TRUE(telora.WaitForExit(0, &exitCode));
        }
        EXPECT_TRUE(exitCode == 0 || exitCode == 1) << exitCode;
    }
};

TEST_F(StalledHandset, ListingsNobodyReadsNeitherHangTeloraNorKeepItFromClosing) {
    // Each listing is one message of about 128 KB; a dozen of them fill the
    // cable's buffers, and the handset reads none.
    tests::ScratchFolder share(L"telora-stall");
    const std::wstring longName(180, L'n');
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(share.AddFile(std::to_wstring(1000 + i) + longName + L".ppt"));
    StartTelora(L" --share \"" + share.path() + L"\"");

    for (int i = 0; i < 14; ++i) {
        ASSERT_TRUE(handset.SendCommand(L"TYPE:.PPT;"));
        ::Sleep(400);
    }
    ExpectTeloraEndsCleanly();
}

TEST_F(StalledHandset, SlideTextsNobodyReadsNeitherHangTeloraNorKeepItFromClosing) {
    StartTelora();
    ASSERT_TRUE(handset.SendCommand(L"<PPT>"));
    UniqueHandle writeEvent;
    for (int waited = 0; !writeEvent && waited < 5000; waited += 50) {
        writeEvent.reset(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kSlideTextWriteEventName));
        if (!writeEvent) ::Sleep(50);
    }
    ASSERT_TRUE(writeEvent) << "<PPT> opened no channel";
    UniqueHandle readEvent(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kSlideTextReadEventName));
    UniqueHandle mapping(::OpenFileMappingW(FILE_MAP_WRITE, FALSE, kSlideTextAreaName));
    ASSERT_TRUE(readEvent && mapping);
    UniqueView view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, kSlideTextAreaBytes));
    ASSERT_TRUE(view);

    // Full-size texts, as long as the relay takes them; it stops taking them
    // once a payload has stalled.
    const std::wstring text(kSlideTextMaxUnits, L'x');
    for (int i = 0; i < 60; ++i) {
        if (::WaitForSingleObject(writeEvent.get(), 8000) != WAIT_OBJECT_0) break;
        ::ResetEvent(writeEvent.get());
        std::memset(view.get(), 0, kSlideTextAreaBytes);
        std::memcpy(view.get(), text.data(), text.size() * sizeof(wchar_t));
        ::SetEvent(readEvent.get());
    }
    ExpectTeloraEndsCleanly();
}

}  // namespace
}  // namespace telora::handset
