// The bed itself: every cable carries bytes both ways, and survives one end
// closing and reopening its port.
#include <gtest/gtest.h>

#include "common/Handles.h"
#include "tests/support/TestBed.h"

using telora::UniqueHandle;

namespace {

// Opens a COM port by its device path with no sharing, sets 115200 baud and 8-bit binary framing
// over the port's current settings, and purges both queues so bytes left from earlier use never
// reach the checks. It returns an empty handle when the open fails; the state and time-out calls
// are not checked.
UniqueHandle OpenCom(int number) {
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
    UniqueHandle port(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!port) return port;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(port.get(), &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.fBinary = 1;
    ::SetCommState(port.get(), &dcb);
    // A 50 ms gap between bytes ends a read, and a read waits at most 500 ms plus 1 ms per byte
    // asked for; zero write values put no time limit on writes.
    COMMTIMEOUTS timeouts{50, 1, 500, 0, 0};
    ::SetCommTimeouts(port.get(), &timeouts);
    ::PurgeComm(port.get(), PURGE_RXCLEAR | PURGE_TXCLEAR);
    return port;
}

std::string Transfer(HANDLE from, HANDLE to, const std::string& bytes) {
    DWORD done = 0;
    EXPECT_TRUE(::WriteFile(from, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    std::string received;
    char buffer[256];
    // At most 20 reads of up to 256 bytes each, until at least as many bytes as were sent have
    // come. A failed read stops early, and the partial result goes to the comparison.
    for (int i = 0; i < 20 && received.size() < bytes.size(); ++i) {
        DWORD got = 0;
        if (!::ReadFile(to, buffer, sizeof buffer, &got, nullptr)) break;
        received.append(buffer, got);
    }
    return received;
}

TEST(TestBed, EveryCableCarriesBytesBothWaysAndSurvivesAReopen) {
    const auto pairs = telora::tests::ComPairs();
    ASSERT_FALSE(pairs.empty());
    for (const auto& pair : pairs) {
        SCOPED_TRACE("COM" + std::to_string(pair.a) + " <-> COM" + std::to_string(pair.b));
        UniqueHandle a = OpenCom(pair.a);
        {
            UniqueHandle b = OpenCom(pair.b);
            ASSERT_TRUE(a && b);
            // The explicit length keeps the NUL and 0x01 bytes, which construction from a plain
            // literal would cut at the NUL.
            const std::string binary("ping\r\n\x00\x01", 8);
            EXPECT_EQ(Transfer(a.get(), b.get(), binary), binary);
            EXPECT_EQ(Transfer(b.get(), a.get(), "pong"), "pong");
        }
        UniqueHandle b = OpenCom(pair.b);
        ASSERT_TRUE(b);
        EXPECT_EQ(Transfer(a.get(), b.get(), "again"), "again");
    }
}

}  // namespace
