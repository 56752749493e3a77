// The handset's port wrapper over a real cable of the bed, with a bare port
// playing the host on the other end.
#include <gtest/gtest.h>

#include "tests/support/TeloraOverCable.h"
#include "tests/support/CableEnd.h"
#include "tests/support/TestBed.h"
#include "tools/handset/HandsetPort.h"

namespace telora::handset {
namespace {

using tests::Described;

TEST(HandsetPort, SendsWholeCommandsAndDecodesHostOutputThatArrivesInPieces) {
    const auto cable = telora::tests::TestCable();
    HandsetPort handset;
    ASSERT_TRUE(handset.Open(cable.a)) << "error " << handset.lastError();
    telora::tests::CableEnd host;
    ASSERT_TRUE(host.Open(cable.b));

    for (const wchar_t* command : {L"CURRENTWINDOW:", L"KEMUTEST-ESF "}) {
        ASSERT_TRUE(handset.SendCommand(command));
        const std::string expected = EncodeCommand(command);
        EXPECT_EQ(host.Receive(expected.size()), expected);
        ::Sleep(100);
        DWORD errors = 0;
        COMSTAT status{};
        ASSERT_TRUE(::ClearCommError(host.get(), &errors, &status));
        EXPECT_EQ(status.cbInQue, 0u) << "nothing may follow the NUL unit";
    }

    // The probe's five unterminated "NEXT", cut inside units, then a reply and
    // a slide text whose payload comes after the host's pause.
    std::string next;
    for (int i = 0; i < 5; ++i) next += Utf16LeBytes(L"NEXT");
    for (std::size_t at = 0; at < next.size(); at += 7) {
        host.SendBytes(next.substr(at, 7));
        ::Sleep(10);
    }
    host.SendBytes(EncodeCommand(L"CURRENTWINDOW:FALSE") + EncodeCommand(L"PPTFILE4>"));
    ::Sleep(100);
    host.SendBytes(Utf16LeBytes(L"1:"));

    EXPECT_EQ(Described(handset.CollectUntilQuiet(500, 5000)),
              (std::vector<std::wstring>{L"NEXT", L"NEXT", L"NEXT", L"NEXT", L"NEXT", L"CURRENTWINDOW:FALSE",
                                         L"PPTFILE 4: 1:"}));

    host.SendBytes(EncodeCommand(L"KEMUTEST") + EncodeCommand(L"FILEPATH:END"));
    std::vector<HostMessage> skipped;
    const auto end = handset.WaitFor(L"FILEPATH:*", 3000, &skipped);
    ASSERT_TRUE(end);
    EXPECT_EQ(Describe(*end), L"FILEPATH:END");
    EXPECT_EQ(Described(skipped), std::vector<std::wstring>{L"KEMUTEST"});
    EXPECT_FALSE(handset.Next(200)) << "nothing else was sent";
}

TEST(HandsetPort, ReportsAPortThatDoesNotExist) {
    HandsetPort handset;
    EXPECT_FALSE(handset.Open(199));
    EXPECT_NE(handset.lastError(), 0u);
    EXPECT_FALSE(handset.SendCommand(L"CURRENTWINDOW:"));
}

}  // namespace
}  // namespace telora::handset
