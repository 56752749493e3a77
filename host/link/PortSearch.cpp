#include "host/link/PortSearch.h"

#include <algorithm>
#include <new>

#include "common/Handles.h"
#include "host/link/CandidatePorts.h"
#include "host/link/GreetingProbe.h"
#include "host/link/SerialLink.h"
#include "host/link/WireText.h"

namespace telora {

namespace {

// The pause after closing a port, so a Bluetooth stack can release one
// channel before the next goes.
constexpr DWORD kClosePauseMs = 2000;

enum ProbeOutcome : DWORD { kProbeLost = 0, kProbeWon = 1 };

// Sets the event when it goes out of scope: whoever waits for a run to
// settle is released on every way out of a search.
class SetOnExit {
public:
    explicit SetOnExit(HANDLE event) : event_(event) {}
    ~SetOnExit() { ::SetEvent(event_); }
    SetOnExit(const SetOnExit&) = delete;
    SetOnExit& operator=(const SetOnExit&) = delete;

private:
    HANDLE event_;
};

// One probe thread: opens its port, listens, and on an accepted greeting
// raises the words that stop every other probe. `hearing` counts the probes of
// the search whose last read is being judged.
DWORD ProbeThread(SerialLink& link, ProbeRecord* record, bool bluetoothStack, std::atomic<LONG>* hearing) {
    LinkState& state = link.state;
    if (record == nullptr || state.handsetFound.load() != 0) return kProbeLost;

    HANDLE port = INVALID_HANDLE_VALUE;
    if (SerialLink::OpenPort(PortPath(record->portNumber).c_str(), &port) != kPortOpened) return kProbeLost;
    record->Adopt(port);
    // Another probe won while this one opened: the closer closes the port.
    if (state.handsetFound.load() != 0) return kProbeLost;

    // With the stack the probes listen in turns of a read cycle until one is
    // heard; the others then hold back until its verdict, so that a win
    // stops them at once. Without it each probe has its one cycle, uncut.
    const ListenUntil until = bluetoothStack ? ListenUntil::kFirstWords : ListenUntil::kOneRead;
    const ReadGate gate{&state.stopProbing, bluetoothStack ? hearing : nullptr};
    if (!ListenForGreeting(link, port, until, gate)) return kProbeLost;

    record->won.store(1);
    state.handsetFound.store(1);
    state.stopProbing.store(1);
    state.winnerIndex.store(record->candidateIndex);
    if (gate.hearing != nullptr) gate.hearing->fetch_sub(1);
    if (bluetoothStack) {
        // The answer waits for the user's confirmation.
        ::PurgeComm(port, PURGE_RXCLEAR);
    } else {
        AnswerGreetingOnPort(port);
    }
    return kProbeWon;
}

}  // namespace

struct PortSearch::Run {
    std::vector<std::unique_ptr<ProbeRecord>> records;
    std::vector<std::unique_ptr<Worker>> probes;
    // Set once the caller of the search is done with its probes (and has
    // published what it found).
    UniqueHandle settled{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // The record that holds the link; it stays here until the disconnect.
    int kept = -1;
    // Probes whose last read is being judged (ReadGate::hearing).
    std::atomic<LONG> hearing{0};
    // Last, so that it is joined before anything it uses goes away.
    Worker closer;
};

ProbeRecord::~ProbeRecord() {
    ClosePort();
    if (records) records->fetch_sub(1);
}

void ProbeRecord::Adopt(HANDLE port) {
    handle.store(port);
    opened.store(1);
    if (openPorts) openPorts->fetch_add(1);
}

bool ProbeRecord::ClosePort() {
    const HANDLE port = handle.exchange(INVALID_HANDLE_VALUE);
    if (port == INVALID_HANDLE_VALUE) return false;
    SerialLink::ClosePort(port);
    if (openPorts) openPorts->fetch_sub(1);
    return true;
}

std::unique_ptr<ProbeRecord> NewProbeRecord(int portNumber, int candidateIndex) {
    return std::unique_ptr<ProbeRecord>(new (std::nothrow) ProbeRecord(portNumber, candidateIndex));
}

PortSearch::PortSearch(SerialLink& link) : link_(link) {}

PortSearch::~PortSearch() { Disconnect(DisconnectPace::kAtExit); }

void PortSearch::Begin(const std::shared_ptr<Run>& run) {
    std::lock_guard<std::mutex> hold(lock_);
    // Runs that hold nothing any more: settled, closer finished, no link kept.
    runs_.erase(std::remove_if(runs_.begin(), runs_.end(),
                               [](const std::shared_ptr<Run>& old) {
                                   return old->kept < 0 && ::WaitForSingleObject(old->settled.get(), 0) == WAIT_OBJECT_0 &&
                                          old->closer.WaitForEnd(0);
                               }),
                runs_.end());
    runs_.push_back(run);
    link_.state.handsetFound.store(0);
    link_.state.stopProbing.store(0);
}

bool PortSearch::MakeRecord(Run& run, size_t index, int portNumber, int candidateIndex) {
    std::unique_ptr<ProbeRecord> record = makeRecord(portNumber, candidateIndex);
    if (!record) return false;
    record->records = &records_;
    record->openPorts = &openPorts_;
    records_.fetch_add(1);
    run.records[index] = std::move(record);
    return true;
}

bool PortSearch::StartProbe(Run& run, size_t index, bool bluetoothStack) {
    ProbeRecord* record = run.records[index].get();
    SerialLink& link = link_;
    std::atomic<LONG>* hearing = &run.hearing;
    try {
        run.probes[index] = std::make_unique<Worker>();
        return run.probes[index]->Start([&link, record, bluetoothStack, hearing](const StopFlag&) {
            return ProbeThread(link, record, bluetoothStack, hearing);
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void PortSearch::WaitForProbes(Run& run) {
    std::vector<HANDLE> ends;
    for (const auto& probe : run.probes) {
        if (probe && probe->exitEvent()) ends.push_back(probe->exitEvent());
    }
    // WaitForMultipleObjects takes at most 64 handles. Every probe already
    // runs, so waiting for all of them chunk by chunk ends when the last one
    // ends, as one wait for all of them would.
    for (size_t at = 0; at < ends.size(); at += MAXIMUM_WAIT_OBJECTS) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, ends.size() - at));
        ::WaitForMultipleObjects(chunk, ends.data() + at, TRUE, INFINITE);
    }
    for (auto& probe : run.probes) {
        if (probe) probe->Join();
    }
}

void PortSearch::Abandon(Run& run) {
    link_.state.stopProbing.store(1);
    WaitForProbes(run);
    for (auto& record : run.records) record.reset();
}

void PortSearch::StartCloser(Run& run) {
    Run* closing = &run;
    const bool started = run.closer.Start([closing](const StopFlag& hurry) -> DWORD {
        for (size_t i = 0; i < closing->records.size(); ++i) {
            if (static_cast<int>(i) == closing->kept || !closing->records[i]) continue;
            const bool wasOpen = closing->records[i]->ClosePort();
            closing->records[i].reset();
            // The closer's stop request hurries it: the pauses end, the closing goes on.
            if (wasOpen) hurry.WaitFor(kClosePauseMs);
        }
        return 0;
    });
    // Without a thread the losers are closed here, without the pauses.
    if (!started) {
        for (size_t i = 0; i < run.records.size(); ++i) {
            if (static_cast<int>(i) != run.kept) run.records[i].reset();
        }
    }
}

int PortSearch::SearchPorts() {
    LinkState& state = link_.state;
    const bool bluetoothStack = state.bluetoothStack.load() == 1;
    const std::vector<int> ports = PortsToProbe(state.candidates.Snapshot(bluetoothStack));
    if (ports.empty()) return kSearchNothingToProbe;

    std::shared_ptr<Run> run;
    try {
        run = std::make_shared<Run>();
        run->records.resize(ports.size());
        run->probes.resize(ports.size());
    } catch (const std::bad_alloc&) {
        return kSearchNoMemory;
    }
    if (!run->settled) return kSearchNoMemory;
    SetOnExit settle(run->settled.get());
    Begin(run);

    for (size_t i = 0; i < ports.size(); ++i) {
        if (!MakeRecord(*run, i, ports[i], static_cast<int>(i)) || !StartProbe(*run, i, bluetoothStack)) {
            Abandon(*run);
            return kSearchNoMemory;
        }
    }
    WaitForProbes(*run);

    for (size_t i = 0; i < run->records.size(); ++i) {
        if (run->records[i]->won.load() == 1) {
            run->kept = static_cast<int>(i);
            break;
        }
    }
    StartCloser(*run);
    if (run->kept >= 0) {
        const ProbeRecord& winner = *run->records[run->kept];
        state.winnerIndex.store(run->kept);
        // Without the stack the winner has answered already, and what the
        // handset sent since is its first command.
        if (state.bluetoothStack.load() == 1) ::PurgeComm(winner.handle.load(), PURGE_RXCLEAR);
        state.connectedHandle.store(winner.handle.load());
        link_.connectedPort.store(winner.portNumber);
    }
    return kSearchRan;
}

int PortSearch::ConnectToPort(int portNumber) {
    LinkState& state = link_.state;
    if (state.candidates.count() == 0) return 0;
    const bool bluetoothStack = state.bluetoothStack.load() == 1;

    std::shared_ptr<Run> run;
    try {
        run = std::make_shared<Run>();
        run->records.resize(1);
        run->probes.resize(1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!run->settled || !MakeRecord(*run, 0, portNumber, -1)) return 0;
    SetOnExit settle(run->settled.get());
    Begin(run);

    if (!StartProbe(*run, 0, bluetoothStack)) {
        Abandon(*run);
        return 0;
    }
    WaitForProbes(*run);

    ProbeRecord& probe = *run->records[0];
    if (probe.won.load() != 1) {
        run->records[0].reset();
        return 0;
    }
    run->kept = 0;
    // As after a search: once answered, the handset's input is kept.
    if (bluetoothStack) ::PurgeComm(probe.handle.load(), PURGE_RXCLEAR);
    state.connectedHandle.store(probe.handle.load());
    link_.connectedPort.store(portNumber);
    return 1;
}

void PortSearch::Disconnect(DisconnectPace pace) {
    LinkState& state = link_.state;
    state.abortIo.store(1);
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard<std::mutex> hold(lock_);
        state.stopProbing.store(1);
        runs.swap(runs_);
    }
    // A search in progress ends within one ReadFile of its probes.
    for (const auto& run : runs) ::WaitForSingleObject(run->settled.get(), INFINITE);

    const HANDLE connected = state.connectedHandle.exchange(INVALID_HANDLE_VALUE);
    link_.connectedPort.store(0);

    // The closers first: a kept record is freed only once nobody else frees records.
    for (const auto& run : runs) {
        if (pace == DisconnectPace::kAtExit) {
            run->closer.Stop();
        } else {
            run->closer.Join();
        }
    }
    bool connectedWasKept = false;
    for (const auto& run : runs) {
        if (run->kept < 0 || !run->records[run->kept]) continue;
        ProbeRecord& kept = *run->records[run->kept];
        if (kept.handle.load() == connected) connectedWasKept = true;
        const bool wasOpen = kept.ClosePort();
        run->records[run->kept].reset();
        if (wasOpen && pace == DisconnectPace::kPaced) ::Sleep(kClosePauseMs);
    }
    // A port that no search opened (the link of "--port") is the link's to close.
    if (!connectedWasKept) SerialLink::ClosePort(connected);

    state.stopProbing.store(0);
    state.winnerIndex.store(-1);
    state.abortIo.store(0);
}

ProbeCounts PortSearch::counts() const { return ProbeCounts{records_.load(), openPorts_.load()}; }

bool PortSearch::WaitForCloser(DWORD milliseconds) const {
    std::shared_ptr<Run> last;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!runs_.empty()) last = runs_.back();
    }
    return !last || last->closer.WaitForEnd(milliseconds);
}

}  // namespace telora
