// The port search on the bed's search cables: the host ends are the
// candidates, listed in the device map as the Bluetooth stack lists them
// (or, without the stack, reached as COM1 up to the highest port of the map),
// and the test plays the handset on the other end of one of them.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Worker.h"
#include "host/link/BluetoothRegistry.h"
#include "host/link/PortSearch.h"
#include "host/link/SerialLink.h"
#include "tests/support/CableEnd.h"
#include "tests/support/SearchBed.h"

namespace telora::tests {
namespace {

// Waits for outcomes that should come: generous, as the bed may be busy.
constexpr DWORD kOutcomeLimitMs = 20000;
// The search cables the bed must have (TELORA_SEARCH_PAIRS).
constexpr size_t kSearchCables = 70;

const std::string kFiveNext = Repeat(WireBytes(L"NEXT"), 5);

// A search (or a direct attempt) on a worker, as the connection control runs
// it, while the test plays the handset. One still running at the end is
// abandoned as the connection control abandons a search.
class OnWorker {
public:
    OnWorker(PortSearch& search, std::function<int()> call) : search_(search) {
        worker_.Start([call](const StopFlag&) { return static_cast<DWORD>(call()); });
    }
    ~OnWorker() {
        if (!worker_.WaitForEnd(0)) search_.Abandon();
        worker_.Join();
    }
    OnWorker(const OnWorker&) = delete;
    OnWorker& operator=(const OnWorker&) = delete;

    bool EndsWithin(DWORD milliseconds) const { return worker_.WaitForEnd(milliseconds); }
    int Result() const { return static_cast<int>(worker_.result()); }

private:
    PortSearch& search_;
    Worker worker_;
};

bool WaitForOpenPorts(PortSearch& search, LONG count) {
    const ULONGLONG deadline = ::GetTickCount64() + kOutcomeLimitMs;
    while (search.counts().openPorts < count) {
        if (::GetTickCount64() > deadline) return false;
        ::Sleep(5);
    }
    return true;
}

class PortSearchOnCables : public ::testing::Test {
protected:
    void SetUp() override {
        cables_ = SearchComPairs();
        ASSERT_GE(cables_.size(), kSearchCables) << "run the tests through tools/testbed/test.sh";
    }
    // Quick, whatever a test left: the pauses are tested where they matter.
    void TearDown() override { EndAll(DisconnectPace::kAtExit); }

    // A search as the connection control runs it; its outcome stays here.
    int Search() {
        outcome_ = search_.SearchPorts(stack_.load() == 1);
        return outcome_.result;
    }
    int Attempt(int port) {
        direct_ = search_.ConnectToPort(port);
        return direct_ ? 1 : 0;
    }
    // The port the last search or attempt handed out; 0 for none.
    int FoundPort() const {
        if (outcome_.port) return outcome_.port->number();
        return direct_ ? direct_->number() : 0;
    }
    // Everything the searches hold or handed out, closed.
    void EndAll(DisconnectPace pace) {
        search_.EndAll(pace);
        if (outcome_.port) search_.Close(std::move(*outcome_.port), pace);
        if (direct_) search_.Close(std::move(*direct_), pace);
        outcome_ = SearchOutcome{};
        direct_.reset();
        link_.Release();
    }

    // With the stack: the host ends of the first `count` search cables are
    // the Bluetooth ports of the device map, read as the host reads them.
    void ListBluetoothCandidates(size_t count) {
        ASSERT_TRUE(bed_.SetStackCount(1));
        for (size_t i = 0; i < count; ++i) ASSERT_TRUE(bed_.AddBluetoothPort(cables_[i].a));
        ReadBluetoothSetup(stack_, search_.candidates);
        ASSERT_EQ(stack_.load(), 1);
        ASSERT_EQ(search_.candidates.count(), count);
    }
    // Without the stack: an ordinary serial port COM<highest> in the map
    // makes COM1 to COM<highest> the candidates.
    void ListPortsUpTo(int highest) {
        ASSERT_TRUE(bed_.AddDeviceMapValue(L"\\Device\\TeloraTestSerial", L"COM" + std::to_wstring(highest)));
        ReadBluetoothSetup(stack_, search_.candidates);
        ASSERT_EQ(stack_.load(), 0);
        ASSERT_EQ(search_.candidates.count(), static_cast<unsigned>(highest));
    }
    // The handset's end of a search cable.
    void OpenHandset(const ComPair& cable) { ASSERT_TRUE(handset_.Open(cable.b, kLeftoverDrainMs)) << "COM" << cable.b; }

    std::vector<ComPair> cables_;
    BluetoothRegistryBed bed_;
    std::atomic<LONG> stack_{0};
    PortSearch search_;
    SearchOutcome outcome_;
    std::optional<ConnectedPort> direct_;
    SerialLink link_;
    CableEnd handset_;
};

TEST_F(PortSearchOnCables, WithTheStackTheHandsetOnTheSecondOfTwoWinsUnansweredAndTheLoserClosesInTheBackground) {
    ListBluetoothCandidates(2);
    OpenHandset(cables_[1]);
    ULONGLONG searchEnded = 0;
    {
        OnWorker search(search_, [this] { return Search(); });
        ASSERT_TRUE(WaitForOpenPorts(search_, 2));
        ASSERT_TRUE(handset_.SendText(L"KEMUTEST"));
        ASSERT_TRUE(search.EndsWithin(kOutcomeLimitMs));
        searchEnded = ::GetTickCount64();
        EXPECT_EQ(search.Result(), kSearchRan);
    }
    EXPECT_EQ(FoundPort(), cables_[1].a);
    EXPECT_EQ(outcome_.candidateIndex, 1);
    // The answer waits for the user's confirmation.
    EXPECT_EQ(handset_.ReceiveFor(kQuietSpellMs), "");

    // The losing port is closed at once, then the closer pauses; the
    // winner's port is the caller's now.
    const ULONGLONG deadline = ::GetTickCount64() + 1500;
    while (search_.counts().openPorts > 0 && ::GetTickCount64() < deadline) ::Sleep(5);
    EXPECT_EQ(search_.counts().openPorts, 0);
    EXPECT_FALSE(search_.WaitForCloser(0)) << "the closer did not pause after closing";
    ASSERT_TRUE(search_.WaitForCloser(kOutcomeLimitMs));
    EXPECT_GE(::GetTickCount64() - searchEnded, 1900u);

    // The found port makes a link.
    ASSERT_TRUE(link_.Adopt(std::move(*outcome_.port)));
    ASSERT_EQ(link_.SendText(L"HELLO", 5), kSendDone);
    EXPECT_EQ(handset_.NextMessage(), std::optional<std::wstring>(L"HELLO"));

    EndAll(DisconnectPace::kPaced);
    EXPECT_FALSE(link_.connected());
    EXPECT_EQ(search_.counts().records, 0);
    EXPECT_EQ(search_.counts().openPorts, 0);
}

TEST_F(PortSearchOnCables, WithTheStackAPeerThatSpeaksNoGreetingEndsOnlyItsOwnProbe) {
    ListBluetoothCandidates(2);
    CableEnd other;
    ASSERT_TRUE(other.Open(cables_[0].b, kLeftoverDrainMs));
    OpenHandset(cables_[1]);
    OnWorker search(search_, [this] { return Search(); });
    ASSERT_TRUE(WaitForOpenPorts(search_, 2));

    // While that is judged the other probe holds back; then it listens on.
    ASSERT_TRUE(other.SendText(L"HELLO"));
    EXPECT_FALSE(search.EndsWithin(3000)) << "one port's chatter ended the whole search";
    ASSERT_TRUE(handset_.SendText(L"KEMUTEST"));
    ASSERT_TRUE(search.EndsWithin(kOutcomeLimitMs));
    EXPECT_EQ(FoundPort(), cables_[1].a);
    EXPECT_EQ(outcome_.candidateIndex, 1);
}

TEST_F(PortSearchOnCables, WithoutTheStackEveryPortUpToTheHighestIsProbedAndTheWinnerAnswersFiveNext) {
    // COM1 to COM3 are all search cables' host ends.
    ListPortsUpTo(cables_[2].a);
    ASSERT_EQ(cables_[2].a, 3) << "the search cables should start at COM1";
    OpenHandset(cables_[2]);
    OnWorker search(search_, [this] { return Search(); });
    ASSERT_TRUE(WaitForOpenPorts(search_, 3));
    ASSERT_TRUE(handset_.SendText(L"KEMUTEST"));
    ASSERT_TRUE(search.EndsWithin(kOutcomeLimitMs));

    EXPECT_EQ(FoundPort(), 3);
    EXPECT_EQ(outcome_.candidateIndex, 2);
    // Five "NEXT" of 8 bytes each, all of them: nothing purges them away.
    EXPECT_EQ(handset_.ReceiveThenListen(kFiveNext.size()), kFiveNext);
}

TEST_F(PortSearchOnCables, EachGreetingIsJudgedAsTheHandshakeRulesSay) {
    struct Case {
        const wchar_t* greeting;
        bool connects;
        LONG esf;
    };
    const Case cases[] = {
        {L"KEMUTEST", true, 0},
        {L"KEMUTEST-ESF and more", true, 1},
        {L"KEMUTEST-V2-ESF x", true, 1},
        // A capability list must end with a blank.
        {L"KEMUTEST-ESF", false, 0},
        // Anything else ends the probe: a handset greets first.
        {L"HELLO", false, 0},
    };
    ListBluetoothCandidates(1);
    OpenHandset(cables_[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.greeting, c.greeting + std::wcslen(c.greeting)));
        OnWorker search(search_, [this] { return Search(); });
        ASSERT_TRUE(WaitForOpenPorts(search_, 1));
        ASSERT_TRUE(handset_.SendText(c.greeting));
        ASSERT_TRUE(search.EndsWithin(kOutcomeLimitMs)) << "the probe did not end on the peer's first words";
        EXPECT_EQ(FoundPort() != 0, c.connects);
        if (c.connects && outcome_.port) {
            EXPECT_EQ(outcome_.port->greetedWithEsf(), c.esf != 0);
        }
        EndAll(DisconnectPace::kAtExit);
    }
}

TEST_F(PortSearchOnCables, AListLongerThanItsCountStartsNoProbe) {
    ListBluetoothCandidates(2);
    search_.candidates.SetCount(1);
    EXPECT_EQ(Search(), kSearchNothingToProbe);
    EXPECT_EQ(search_.counts().records, 0);
    EXPECT_EQ(FoundPort(), 0);
}

TEST_F(PortSearchOnCables, DisconnectAfterASearchThatFoundNothingFreesEveryRecordAndPort) {
    ListBluetoothCandidates(2);
    {
        OnWorker search(search_, [this] { return Search(); });
        ASSERT_TRUE(WaitForOpenPorts(search_, 2));
        // Abandoned as the connection control abandons a search.
        search_.Abandon();
        ASSERT_TRUE(search.EndsWithin(kOutcomeLimitMs));
    }
    EXPECT_EQ(FoundPort(), 0);

    EndAll(DisconnectPace::kPaced);
    EXPECT_EQ(search_.counts().records, 0);
    EXPECT_EQ(search_.counts().openPorts, 0);
}

TEST_F(PortSearchOnCables, ADisconnectAtExitEndsARunningSearchAndClosesItsPortsWithoutThePauses) {
    // Paced, closing these would take 2 s per port.
    constexpr size_t kSilentPorts = 8;
    ListBluetoothCandidates(kSilentPorts);
    OnWorker search(search_, [this] { return Search(); });
    ASSERT_TRUE(WaitForOpenPorts(search_, kSilentPorts));

    const ULONGLONG started = ::GetTickCount64();
    search_.EndAll(DisconnectPace::kAtExit);
    EXPECT_LT(::GetTickCount64() - started, kSilentPorts * 2000 / 2);
    EXPECT_TRUE(search.EndsWithin(0)) << "the disconnect returned before the search ended";
    EXPECT_EQ(FoundPort(), 0);
    EXPECT_EQ(search_.counts().records, 0);
    EXPECT_EQ(search_.counts().openPorts, 0);
}

TEST_F(PortSearchOnCables, TheLastSearchsCloserLeavesTheNextSearchsPortsAlone) {
    ListBluetoothCandidates(4);
    {
        // Nothing found: its closer now closes four ports, 2 s apart.
        OnWorker first(search_, [this] { return Search(); });
        ASSERT_TRUE(WaitForOpenPorts(search_, 4));
        search_.Abandon();
        ASSERT_TRUE(first.EndsWithin(kOutcomeLimitMs));
        ASSERT_EQ(FoundPort(), 0);
    }
    // The device map has changed meanwhile: four other ports, the handset on the last.
    bed_.RemoveDeviceMapValues();
    for (size_t i = 4; i < 8; ++i) ASSERT_TRUE(bed_.AddBluetoothPort(cables_[i].a));
    ASSERT_EQ(ScanSerialComm(true, search_.candidates), 4u);
    OpenHandset(cables_[7]);
    {
        OnWorker second(search_, [this] { return Search(); });
        // The first closer's ports make the count of open ports no guide:
        // greet until the probe has heard it.
        bool found = false;
        for (int attempt = 0; attempt < 10 && !found; ++attempt) {
            ASSERT_TRUE(handset_.SendText(L"KEMUTEST"));
            found = second.EndsWithin(2000);
        }
        ASSERT_TRUE(found);
    }
    ASSERT_EQ(FoundPort(), cables_[7].a);

    // Both closers done: only the found port is left open, and it still works.
    ASSERT_TRUE(search_.WaitForCloser(kOutcomeLimitMs));
    const ULONGLONG deadline = ::GetTickCount64() + kOutcomeLimitMs;
    while (search_.counts().openPorts > 0 && ::GetTickCount64() < deadline) ::Sleep(50);
    EXPECT_EQ(search_.counts().openPorts, 0);
    EXPECT_EQ(search_.counts().records, 0);
    ASSERT_TRUE(link_.Adopt(std::move(*outcome_.port)));
    ASSERT_EQ(link_.SendText(L"STILL HERE", 10), kSendDone);
    EXPECT_EQ(handset_.NextMessage(), std::optional<std::wstring>(L"STILL HERE"));
}

TEST_F(PortSearchOnCables, SeventyCandidatesFindTheHandsetOnTheLast) {
    ListBluetoothCandidates(kSearchCables);
    const ComPair& last = cables_[kSearchCables - 1];
    OpenHandset(last);
    OnWorker search(search_, [this] { return Search(); });
    ASSERT_TRUE(WaitForOpenPorts(search_, kSearchCables));
    ASSERT_TRUE(handset_.SendText(L"KEMUTEST"));
    ASSERT_TRUE(search.EndsWithin(kOutcomeLimitMs));
    EXPECT_EQ(search.Result(), kSearchRan);
    EXPECT_EQ(FoundPort(), last.a);
    EXPECT_EQ(outcome_.candidateIndex, static_cast<LONG>(kSearchCables - 1));
}

TEST_F(PortSearchOnCables, AStopWhileSeventyProbesStartEndsThemAll) {
    ListBluetoothCandidates(kSearchCables);
    OnWorker search(search_, [this] { return Search(); });
    // The first port is open while later probes are still starting.
    ASSERT_TRUE(WaitForOpenPorts(search_, 1));
    search_.Abandon();
    EXPECT_TRUE(search.EndsWithin(kOutcomeLimitMs)) << "a probe that started later missed the stop";
}

TEST_F(PortSearchOnCables, WithoutMemoryForARecordTheStartedProbesAreReapedAndTheNextSearchWorks) {
    ListBluetoothCandidates(3);
    search_.makeRecord = [](int port, int index) {
        return index < 2 ? NewProbeRecord(port, index) : std::unique_ptr<ProbeRecord>();
    };
    {
        // The two started probes would listen for ever if left alone.
        OnWorker search(search_, [this] { return Search(); });
        ASSERT_TRUE(search.EndsWithin(kOutcomeLimitMs)) << "the started probes were left running";
        EXPECT_EQ(search.Result(), kSearchNoMemory);
    }
    EXPECT_EQ(search_.counts().records, 0);
    EXPECT_EQ(search_.counts().openPorts, 0);
    {
        OnWorker disconnect(search_, [this] {
            EndAll(DisconnectPace::kPaced);
            return 0;
        });
        EXPECT_TRUE(disconnect.EndsWithin(kOutcomeLimitMs));
    }

    search_.makeRecord = &NewProbeRecord;
    OpenHandset(cables_[2]);
    OnWorker search(search_, [this] { return Search(); });
    ASSERT_TRUE(WaitForOpenPorts(search_, 3));
    ASSERT_TRUE(handset_.SendText(L"KEMUTEST"));
    ASSERT_TRUE(search.EndsWithin(kOutcomeLimitMs));
    EXPECT_EQ(FoundPort(), cables_[2].a);
}

TEST_F(PortSearchOnCables, ConnectToPortProbesThatOnePortOnce) {
    // No candidates at all: nothing is tried.
    search_.candidates.SetCount(0);
    EXPECT_EQ(Attempt(cables_[0].a), 0);
    EXPECT_EQ(search_.counts().records, 0);

    ListPortsUpTo(cables_[1].a);
    // A silent port: one read cycle, then the port is closed again.
    {
        OnWorker attempt(search_, [this] { return Attempt(cables_[0].a); });
        ASSERT_TRUE(attempt.EndsWithin(kOutcomeLimitMs));
        EXPECT_EQ(attempt.Result(), 0);
    }
    EXPECT_EQ(search_.counts().openPorts, 0);
    EXPECT_EQ(FoundPort(), 0);

    OpenHandset(cables_[1]);
    {
        OnWorker attempt(search_, [this] { return Attempt(cables_[1].a); });
        ASSERT_TRUE(WaitForOpenPorts(search_, 1));
        ASSERT_TRUE(handset_.SendText(L"KEMUTEST"));
        ASSERT_TRUE(attempt.EndsWithin(kOutcomeLimitMs));
        EXPECT_EQ(attempt.Result(), 1);
    }
    EXPECT_EQ(FoundPort(), cables_[1].a);
    EXPECT_EQ(handset_.ReceiveThenListen(kFiveNext.size()), kFiveNext);
}

}  // namespace
}  // namespace telora::tests
