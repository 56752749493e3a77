// The handset's port wrapper over a real cable of the bed, with a bare port
// playing the host on the other end.
#include <gtest/gtest.h>

#include "common/Handles.h"
#include "tests/support/TestBed.h"
#include "tools/handset/HandsetPort.h"

namespace telora::handset {
namespace {

UniqueHandle OpenBarePort(int number) {
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
    UniqueHandle port(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!port) return port;
    COMMTIMEOUTS timeouts{50, 1, 500, 0, 0};
    ::SetCommTimeouts(port.get(), &timeouts);
    ::PurgeComm(port.get(), PURGE_RXCLEAR | PURGE_TXCLEAR);
    return port;
}

void Write(HANDLE port, const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

std::string ReadExactly(HANDLE port, std::size_t count) {
    std::string bytes;
    char buffer[256];
    for (int tries = 0; tries < 20 && bytes.size() < count; ++tries) {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min(sizeof buffer, count - bytes.size()));
        if (!::ReadFile(port, buffer, wanted, &got, nullptr)) break;
        bytes.append(buffer, got);
    }
    return bytes;
}

std::vector<std::wstring> Described(const std::vector<HostMessage>& messages) {
    std::vector<std::wstring> lines;
    for (const auto& message : messages) lines.push_back(Describe(message));
    return lines;
}

TEST(HandsetPort, SendsWholeCommandsAndDecodesHostOutputThatArrivesInPieces) {
    const auto cable = testing::FirstComPair();
    HandsetPort handset;
    ASSERT_TRUE(handset.Open(cable.a)) << "error " << handset.lastError();
    UniqueHandle host = OpenBarePort(cable.b);
    ASSERT_TRUE(host);

    for (const wchar_t* command : {L"CURRENTWINDOW:", L"KEMUTEST-ESF "}) {
        ASSERT_TRUE(handset.SendCommand(command));
        const std::string expected = EncodeCommand(command);
        EXPECT_EQ(ReadExactly(host.get(), expected.size()), expected);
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
        Write(host.get(), next.substr(at, 7));
        ::Sleep(10);
    }
    Write(host.get(), EncodeCommand(L"CURRENTWINDOW:FALSE") + EncodeCommand(L"PPTFILE4>"));
    ::Sleep(100);
    Write(host.get(), Utf16LeBytes(L"1:"));

    EXPECT_EQ(Described(handset.CollectUntilQuiet(500, 5000)),
              (std::vector<std::wstring>{L"NEXT", L"NEXT", L"NEXT", L"NEXT", L"NEXT", L"CURRENTWINDOW:FALSE",
                                         L"PPTFILE 4: 1:"}));

    Write(host.get(), EncodeCommand(L"KEMUTEST") + EncodeCommand(L"FILEPATH:END"));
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
