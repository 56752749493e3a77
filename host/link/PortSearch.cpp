#include "host/link/PortSearch.h"

#include <algorithm>
#include <new>

#include "common/Handles.h"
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

}  // namespace

struct PortSearch::Run {
    std::vector<std::unique_ptr<ProbeRecord>> records;
    std::vector<std::unique_ptr<Worker>> probes;
    // Raised by the probe that wins and by whoever abandons the run: every
    // probe of the run stops, a pending read included.
    Signal stop;
    // Set by whoever abandons the run: its winner is closed, not handed out.
    std::atomic<bool> abandoned{false};
    // Set once the caller of the search is done with its probes (and has
    // taken the winner's port).
    UniqueHandle settled{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // The record whose port the caller took; the closer leaves it alone.
    int kept = -1;
    // The caller's cancel, which names the run for EndRunsOf.
    const Signal* cancel = nullptr;
    // Probes whose last read is being judged (ReadGate::hearing).
    std::atomic<LONG> hearing{0};
    // Last, so that it is joined before anything it uses goes away.
    Worker closer;
};

namespace {

// One probe thread: opens its port, listens, and on an accepted greeting
// stops every other probe of its run.
DWORD ProbeThread(ProbeRecord* record, bool bluetoothStack, Signal& stop, std::atomic<LONG>* hearing) {
    if (record == nullptr || stop.raised()) return kProbeLost;

    HANDLE port = INVALID_HANDLE_VALUE;
    if (SerialLink::OpenPort(PortPath(record->portNumber).c_str(), &port) != kPortOpened) return kProbeLost;
    record->Adopt(port);
    // Another probe won while this one opened: the closer closes the port.
    if (stop.raised()) return kProbeLost;

    // With the stack the probes listen in turns of a read cycle until one is
    // heard; the others then hold back until its verdict, so that a win
    // stops them at once. Without it each probe has its one cycle.
    const ListenUntil until = bluetoothStack ? ListenUntil::kFirstWords : ListenUntil::kOneRead;
    const ReadGate gate{&stop, bluetoothStack ? hearing : nullptr};
    const std::optional<Greeting> greeting = ListenForGreeting(port, until, gate);
    if (!greeting) return kProbeLost;

    record->greetedWithEsf.store(greeting->esf);
    record->won.store(1);
    stop.store(1);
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

ProbeRecord::~ProbeRecord() {
    ClosePort();
    if (records) records->fetch_sub(1);
}

void ProbeRecord::Adopt(HANDLE port) {
    handle.store(port);
    if (openPorts) openPorts->fetch_add(1);
}

bool ProbeRecord::ClosePort() {
    const HANDLE port = handle.exchange(INVALID_HANDLE_VALUE);
    if (port == INVALID_HANDLE_VALUE) return false;
    SerialLink::ClosePort(port);
    if (openPorts) openPorts->fetch_sub(1);
    return true;
}

UniqueSerialPort ProbeRecord::HandOver() {
    const HANDLE port = handle.exchange(INVALID_HANDLE_VALUE);
    if (port != INVALID_HANDLE_VALUE && openPorts) openPorts->fetch_sub(1);
    return UniqueSerialPort(port);
}

std::unique_ptr<ProbeRecord> NewProbeRecord(int portNumber, int candidateIndex) {
    return std::unique_ptr<ProbeRecord>(new (std::nothrow) ProbeRecord(portNumber, candidateIndex));
}

PortSearch::~PortSearch() { EndAll(DisconnectPace::kAtExit); }

bool PortSearch::Begin(const std::shared_ptr<Run>& run, const Signal* cancel) {
    std::lock_guard<std::mutex> hold(lock_);
    if (cancel != nullptr && cancel->raised()) return false;
    // Runs that hold nothing any more: settled and closer finished.
    runs_.erase(std::remove_if(runs_.begin(), runs_.end(),
                               [](const std::shared_ptr<Run>& old) {
                                   return ::WaitForSingleObject(old->settled.get(), 0) == WAIT_OBJECT_0 &&
                                          old->closer.WaitForEnd(0);
                               }),
                runs_.end());
    run->cancel = cancel;
    runs_.push_back(run);
    return true;
}

void PortSearch::Abandon() {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& run : runs_) {
        run->abandoned.store(true);
        run->stop.store(1);
    }
}

void PortSearch::Close(ConnectedPort port, DisconnectPace pace) {
    if (!port) return;
    port.Close();
    if (pace == DisconnectPace::kPaced) hurry_.WaitFor(kClosePauseMs);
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
    Signal* stop = &run.stop;
    std::atomic<LONG>* hearing = &run.hearing;
    try {
        run.probes[index] = std::make_unique<Worker>();
        return run.probes[index]->Start([record, bluetoothStack, stop, hearing](const StopFlag&) {
            return ProbeThread(record, bluetoothStack, *stop, hearing);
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

void PortSearch::Reap(Run& run) {
    run.stop.store(1);
    WaitForProbes(run);
    for (auto& record : run.records) record.reset();
}

void PortSearch::StartCloser(Run& run) {
    Run* closing = &run;
    const Signal* exiting = &hurry_;
    const bool started = run.closer.Start([closing, exiting](const StopFlag& hurry) -> DWORD {
        for (size_t i = 0; i < closing->records.size(); ++i) {
            if (static_cast<int>(i) == closing->kept || !closing->records[i]) continue;
            const bool wasOpen = closing->records[i]->ClosePort();
            closing->records[i].reset();
            // The closer's stop request, or the exit, hurries it: the pauses
            // end, the closing goes on.
            if (wasOpen) {
                const HANDLE wakes[] = {hurry.event(), exiting->event()};
                ::WaitForMultipleObjects(2, wakes, FALSE, kClosePauseMs);
            }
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

SearchOutcome PortSearch::SearchPorts(bool bluetoothStack, const Signal* cancel) {
    SearchOutcome outcome;
    const std::vector<int> ports = PortsToProbe(candidates.Snapshot(bluetoothStack));
    if (ports.empty()) return outcome;

    std::shared_ptr<Run> run;
    try {
        run = std::make_shared<Run>();
        run->records.resize(ports.size());
        run->probes.resize(ports.size());
    } catch (const std::bad_alloc&) {
        outcome.result = kSearchNoMemory;
        return outcome;
    }
    if (!run->settled) {
        outcome.result = kSearchNoMemory;
        return outcome;
    }
    SetOnExit settle(run->settled.get());
    if (!Begin(run, cancel)) return outcome;

    for (size_t i = 0; i < ports.size(); ++i) {
        if (!MakeRecord(*run, i, ports[i], static_cast<int>(i)) || !StartProbe(*run, i, bluetoothStack)) {
            Reap(*run);
            outcome.result = kSearchNoMemory;
            return outcome;
        }
    }
    WaitForProbes(*run);
    outcome.result = kSearchRan;

    for (size_t i = 0; i < run->records.size(); ++i) {
        if (run->records[i]->won.load() == 1) {
            run->kept = static_cast<int>(i);
            break;
        }
    }
    // An abandoned search hands nothing out: whoever abandoned it has
    // decided against a link from it. Its winner is closed with the rest.
    if (run->abandoned.load() || (cancel != nullptr && cancel->raised())) run->kept = -1;
    if (run->kept >= 0) {
        ProbeRecord& winner = *run->records[run->kept];
        UniqueSerialPort port = winner.HandOver();
        // Without the stack the winner has answered already, and what the
        // handset sent since is its first command.
        if (bluetoothStack) ::PurgeComm(port.get(), PURGE_RXCLEAR);
        outcome.candidateIndex = run->kept;
        outcome.port.emplace(std::move(port), winner.portNumber, winner.greetedWithEsf.load());
        // Nothing of it is the search's any more.
        run->records[run->kept].reset();
    }
    StartCloser(*run);
    return outcome;
}

std::optional<ConnectedPort> PortSearch::ConnectToPort(int portNumber, const Signal* cancel) {
    if (candidates.count() == 0) return std::nullopt;

    std::shared_ptr<Run> run;
    try {
        run = std::make_shared<Run>();
        run->records.resize(1);
        run->probes.resize(1);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!run->settled || !MakeRecord(*run, 0, portNumber, -1)) return std::nullopt;
    SetOnExit settle(run->settled.get());
    if (!Begin(run, cancel)) return std::nullopt;

    // A direct attempt answers the greeting itself, as a search without the
    // stack does: the user chose the port, and there is nothing to confirm.
    if (!StartProbe(*run, 0, false)) {
        Reap(*run);
        return std::nullopt;
    }
    WaitForProbes(*run);

    ProbeRecord& probe = *run->records[0];
    const bool won =
        probe.won.load() == 1 && !run->abandoned.load() && !(cancel != nullptr && cancel->raised());
    if (!won) {
        run->records[0].reset();
        return std::nullopt;
    }
    run->kept = 0;
    ConnectedPort port(probe.HandOver(), portNumber, probe.greetedWithEsf.load());
    run->records[0].reset();
    return port;
}

void PortSearch::EndAll(DisconnectPace pace) { EndRuns(nullptr, pace); }

void PortSearch::EndRunsOf(const Signal& cancel, DisconnectPace pace) { EndRuns(&cancel, pace); }

void PortSearch::EndRuns(const Signal* cancel, DisconnectPace pace) {
    if (pace == DisconnectPace::kAtExit) Hurry();
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& run : runs_) {
            if (cancel != nullptr && run->cancel != cancel) continue;
            run->abandoned.store(true);
            run->stop.store(1);
            runs.push_back(run);
        }
    }
    // A search in progress ends at once: its probes' reads are cut short.
    for (const auto& run : runs) ::WaitForSingleObject(run->settled.get(), INFINITE);
    // The closers stay listed while they close, so that an exit that comes
    // meanwhile still finds them to hurry.
    for (const auto& run : runs) run->closer.Join();
    std::lock_guard<std::mutex> hold(lock_);
    runs_.erase(std::remove_if(runs_.begin(), runs_.end(),
                               [&runs](const std::shared_ptr<Run>& run) {
                                   return std::find(runs.begin(), runs.end(), run) != runs.end();
                               }),
                runs_.end());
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
