// The Bluetooth stack's registry entries as the host reads and watches them:
// the tests write the entries themselves (as the stack would) in the bed's
// Wine prefix, and remove them again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/Worker.h"
#include "host/link/BluetoothRegistry.h"
#include "host/link/RegistryWatch.h"
#include "tests/support/SearchBed.h"

namespace telora::tests {
namespace {

// A watch that should still block is given this long to return wrongly.
constexpr DWORD kStillBlockedMs = 1000;
// A watch that should return gets this long: reg.exe starts slowly on a busy bed.
constexpr DWORD kReturnLimitMs = 20000;

const std::wstring kStackKey = std::wstring(L"HKLM\\") + kBluetoothEnumKey;
const std::wstring kMapKey = std::wstring(L"HKLM\\") + kSerialDeviceMapKey;
const std::wstring kRadioKey = std::wstring(L"HKLM\\") + kRadioEnumKey;

class BluetoothRegistry : public ::testing::Test {
protected:
    BluetoothRegistryBed bed_;
};

TEST_F(BluetoothRegistry, TheStackCountsWhenItsEnumeratorHoldsANonZeroFourByteCount) {
    struct Case {
        const char* name;
        std::function<bool()> write;
        int expected;
    };
    const auto writeCount = [](DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBluetoothEnumKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const bool written =
            ::RegSetValueExW(key, L"Count", 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
        ::RegCloseKey(key);
        return written;
    };
    const ULONGLONG wide = 1;
    const Case cases[] = {
        {"no enumerator", [] { return true; }, 0},
        {"count 0", [this] { return bed_.SetStackCount(0); }, 0},
        {"count 1", [this] { return bed_.SetStackCount(1); }, 1},
        {"count 5", [this] { return bed_.SetStackCount(5); }, 1},
        // Larger than 4 bytes: refused rather than cut.
        {"an 8-byte count", [&] { return writeCount(REG_QWORD, &wide, sizeof wide); }, 0},
    };
    for (const Case& c : cases) {
        bed_.RemoveAll();
        ASSERT_TRUE(c.write()) << c.name;
        EXPECT_EQ(HasBluetoothStack(), c.expected) << c.name;
    }
}

TEST_F(BluetoothRegistry, TheDeviceMapGivesTheBluetoothPortsWithTheStackAndTheHighestPortWithout) {
    // Wine's own COM1 is in the map already: Bluetooth 7, serial 1, Bluetooth 5.
    ASSERT_TRUE(bed_.AddBluetoothPort(7));
    ASSERT_TRUE(bed_.AddBluetoothPort(5));
    CandidateWords candidates;

    EXPECT_EQ(ScanSerialComm(true, candidates), 2u);
    EXPECT_EQ(candidates.list(), L"7;5;");
    EXPECT_EQ(candidates.count(), 2u);
    EXPECT_EQ(CandidatePortNumbers(candidates, true).ports, (std::vector<int>{5, 7}));
    EXPECT_EQ(HasBluetoothModem(), 1);

    EXPECT_EQ(ScanSerialComm(false, candidates), 7u);
    EXPECT_EQ(candidates.list(), L"");

    // The Bluetooth ports go away: nothing is left to list or probe.
    ASSERT_EQ(ScanSerialComm(true, candidates), 2u);
    bed_.RemoveDeviceMapValues();
    EXPECT_EQ(ScanSerialComm(true, candidates), 0u);
    EXPECT_EQ(candidates.count(), 0u);
    EXPECT_TRUE(CandidatePortNumbers(candidates, true).ports.empty());
    EXPECT_EQ(HasBluetoothModem(), 0);
}

TEST_F(BluetoothRegistry, TheRadioIsDiscoverableOnlyWithScanSetting3) {
    // Longer than the 260 units of a classic path buffer, in components the
    // registry accepts.
    const std::wstring longInstance = std::wstring(200, L'L') + L"\\" + std::wstring(120, L'M');
    struct Case {
        const char* name;
        std::function<bool()> write;
        int expected;
    };
    const Case cases[] = {
        {"no radio enumerator", [] { return true; }, 0},
        {"an empty radio name", [this] { return bed_.SetRadioInstanceText(L""); }, 0},
        {"a radio without parameters", [this] { return bed_.SetRadio(L"R1", std::nullopt); }, 0},
        {"page scan only", [this] { return bed_.SetRadio(L"R1", 2); }, 0},
        {"inquiry and page scan", [this] { return bed_.SetRadio(L"R1", 3); }, 1},
        {"a very long instance path", [&] { return bed_.SetRadio(longInstance, 3); }, 1},
    };
    for (const Case& c : cases) {
        bed_.RemoveAll();
        ASSERT_TRUE(c.write()) << c.name;
        EXPECT_EQ(IsRadioDiscoverable(), c.expected) << c.name;
    }
}

// One change wait on a worker of its own. A wait still blocked at the end of
// a test is released through its slot, so a failing test never hangs.
class WaitOnWorker {
public:
    WaitOnWorker(WatchSlot& slot, std::function<WatchEnd()> wait) : slot_(slot) {
        worker_.Start([wait](const StopFlag&) { return static_cast<DWORD>(wait()); });
    }
    // Leaves the slot as it found it.
    ~WaitOnWorker() {
        if (!worker_.WaitForEnd(0)) {
            slot_.Release();
            worker_.Join();
            slot_.Rearm();
        }
        worker_.Join();
    }
    WaitOnWorker(const WaitOnWorker&) = delete;
    WaitOnWorker& operator=(const WaitOnWorker&) = delete;

    bool EndsWithin(DWORD milliseconds) const { return worker_.WaitForEnd(milliseconds); }
    WatchEnd End() const { return static_cast<WatchEnd>(worker_.result()); }
    // Processor time the waiting thread has used so far.
    ULONGLONG CpuMs() const {
        FILETIME created, exited, kernel, user;
        if (!::GetThreadTimes(worker_.thread(), &created, &exited, &kernel, &user)) return ~0ull;
        const auto ms = [](const FILETIME& t) {
            return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
        };
        return ms(kernel) + ms(user);
    }

private:
    WatchSlot& slot_;
    Worker worker_;
};

// The three waits of the connection control, each with the word it re-reads.
struct WatchCase {
    const char* name;
    // What is there before the wait starts: every check reads "no".
    std::function<bool(BluetoothRegistryBed&)> before;
    // The changes another process makes, after which the check reads "yes".
    std::vector<std::wstring> changes;
    // The wait, storing its check into `check`.
    std::function<WatchEnd(WatchSlot&, std::atomic<LONG>& check)> wait;
};

WatchEnd WaitForStack(WatchSlot& slot, std::atomic<LONG>& check) { return WatchBluetoothEnum(slot, check); }

const std::wstring kAddStack = L"add " + kStackKey + L" /v Count /t REG_DWORD /d 1 /f";
const std::wstring kAddModem = L"add " + kMapKey + L" /v \\Device\\BthModem9 /d COM9 /f";
const std::wstring kNameRadio = L"add " + kRadioKey + L" /v 0 /d " + kTestRadioPrefix + L"R1 /f";
const std::wstring kScan3 = L"add \"HKLM\\SYSTEM\\CurrentControlSet\\Enum\\" + std::wstring(kTestRadioPrefix) +
                            L"R1\\Device Parameters\" /v \"Write Scan Enable\" /t REG_DWORD /d 3 /f";

const auto kNothing = [](BluetoothRegistryBed&) { return true; };

// Runs each case's wait in the loop the connection control runs it in, until
// its check reads "yes": the loop must still block after a while, having used
// next to no processor time, and end once the other process has made its
// changes.
void ExpectTheWaitLoopBlocksUntilTheChanges(const std::vector<WatchCase>& cases) {
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        BluetoothRegistryBed bed;
        ASSERT_TRUE(c.before(bed));
        WatchSlot slot;
        std::atomic<LONG> check{0};
        WaitOnWorker waiting(slot, [&] {
            WatchEnd end;
            do {
                end = c.wait(slot, check);
            } while (end != WatchEnd::kReleased && check.load() != 1);
            return end;
        });

        ASSERT_FALSE(waiting.EndsWithin(kStillBlockedMs)) << "returned before any change";
        // A loop that polled or spun would have used a good part of the second.
        EXPECT_LT(waiting.CpuMs(), 100u);

        for (const std::wstring& change : c.changes) ASSERT_TRUE(ChangeRegistryFromAnotherProcess(change));
        ASSERT_TRUE(waiting.EndsWithin(kReturnLimitMs)) << "did not return after the change";
        EXPECT_EQ(waiting.End(), WatchEnd::kChanged);
        EXPECT_EQ(check.load(), 1);
    }
}

TEST(ChangeWait, ReturnsAfterAChangeOfItsKeyByAnotherProcessAndRereadsItsCheck) {
    ExpectTheWaitLoopBlocksUntilTheChanges({
        {"stack enumerator count 0 -> 1", [](BluetoothRegistryBed& bed) { return bed.SetStackCount(0); }, {kAddStack},
         WaitForStack},
        {"a Bluetooth port added to the device map", kNothing, {kAddModem}, WatchSerialComm},
        {"scan setting 2 -> 3", [](BluetoothRegistryBed& bed) { return bed.SetRadio(L"R1", 2); }, {kScan3},
         WatchRadioParameters},
    });
}

TEST(ChangeWait, AMissingKeyIsAwaitedWithoutSpinningUntilItAppears) {
    ExpectTheWaitLoopBlocksUntilTheChanges({
        {"no stack enumerator", kNothing, {kAddStack}, WaitForStack},
        {"no radio enumerator", kNothing, {kNameRadio, kScan3}, WatchRadioParameters},
        {"an empty radio name", [](BluetoothRegistryBed& bed) { return bed.SetRadioInstanceText(L""); },
         {kNameRadio, kScan3}, WatchRadioParameters},
        {"a named radio without its parameters key",
         [](BluetoothRegistryBed& bed) { return bed.SetRadio(L"R1", std::nullopt); }, {kScan3}, WatchRadioParameters},
    });
}

// A wait on the stack's enumerator, which holds a count of 1 to begin with.
class ChangeWaitOnTheStack : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bed_.SetStackCount(1)); }
    WatchEnd Wait() { return WatchBluetoothEnum(slot_, bluetoothStack_); }

    BluetoothRegistryBed bed_;
    WatchSlot slot_;
    std::atomic<LONG> bluetoothStack_{0};
};

TEST_F(ChangeWaitOnTheStack, ADeletedKeyEndsTheWaitAndTheNextWaitAwaitsItsReturn) {
    bluetoothStack_ = 1;
    {
        WaitOnWorker waiting(slot_, [this] { return Wait(); });
        ASSERT_FALSE(waiting.EndsWithin(kStillBlockedMs));
        ASSERT_TRUE(ChangeRegistryFromAnotherProcess(L"delete " + kStackKey + L" /f"));
        ASSERT_TRUE(waiting.EndsWithin(kReturnLimitMs));
        EXPECT_EQ(waiting.End(), WatchEnd::kChanged);
        EXPECT_EQ(bluetoothStack_.load(), 0);
    }
    WaitOnWorker waiting(slot_, [this] { return Wait(); });
    ASSERT_FALSE(waiting.EndsWithin(kStillBlockedMs)) << "a deleted key made the next wait return at once";
    ASSERT_TRUE(ChangeRegistryFromAnotherProcess(kAddStack));
    ASSERT_TRUE(waiting.EndsWithin(kReturnLimitMs));
    EXPECT_EQ(waiting.End(), WatchEnd::kChanged);
    EXPECT_EQ(bluetoothStack_.load(), 1);
}

TEST_F(ChangeWaitOnTheStack, AChangeSinceTheCallersLastReadingEndsTheWaitAtOnce) {
    bluetoothStack_ = 0;
    WaitOnWorker waiting(slot_, [this] { return Wait(); });
    ASSERT_TRUE(waiting.EndsWithin(kReturnLimitMs)) << "waits for a change that has already happened";
    EXPECT_EQ(waiting.End(), WatchEnd::kChanged);
    EXPECT_EQ(bluetoothStack_.load(), 1);
}

TEST_F(ChangeWaitOnTheStack, AReleaseFromAnotherThreadEndsTheWaitAndHoldsUntilRearmed) {
    bluetoothStack_ = 1;
    {
        WaitOnWorker waiting(slot_, [this] { return Wait(); });
        ASSERT_FALSE(waiting.EndsWithin(kStillBlockedMs));
        slot_.Release();
        ASSERT_TRUE(waiting.EndsWithin(kReturnLimitMs));
        EXPECT_EQ(waiting.End(), WatchEnd::kReleased);
    }
    // Released before the wait starts: it does not block at all.
    ASSERT_TRUE(slot_.released());
    EXPECT_EQ(Wait(), WatchEnd::kReleased);

    slot_.Rearm();
    WaitOnWorker waiting(slot_, [this] { return Wait(); });
    EXPECT_FALSE(waiting.EndsWithin(kStillBlockedMs));
}

}  // namespace
}  // namespace telora::tests
