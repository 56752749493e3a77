// Finding the handset's port: every candidate port is opened at once, one
// probe thread each, and listens for the handset's greeting; the first port
// in candidate order whose peer greets acceptably is handed to the caller,
// and a closer thread closes the others in the background. Also the direct
// attempt on one given port.
//
// Each search (and each direct attempt) works on its own run: its snapshot
// of the candidates, its records, its probes, its stop and its closer. A
// later search, or a refresh of the candidate list, never takes any of them
// away from a run still in progress or from a closer still closing.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/Signal.h"
#include "common/Worker.h"
#include "host/link/CandidatePorts.h"
#include "host/link/ConnectedPort.h"

namespace telora {

// SearchPorts results.
enum SearchResult : int {
    kSearchNothingToProbe = 0,  // no candidate, or a list that disagrees with its count
    kSearchRan = 1,             // the outcome's port, if any, is the handset's
    kSearchNoMemory = 14,
};

// How the pause after closing each port is kept (it gives a Bluetooth stack
// time to release the channel): kept while the program runs, skipped at
// exit, where nobody should wait 2 s per port.
enum class DisconnectPace { kPaced, kAtExit };

// The number of probe records alive and of probe ports open.
struct ProbeCounts {
    LONG records = 0;
    LONG openPorts = 0;
};

// One probe: the port it listens on and what became of it. It owns its port
// until the search hands the winner's on.
struct ProbeRecord {
    ProbeRecord(int port, int index) : portNumber(port), candidateIndex(index) {}
    ~ProbeRecord();
    ProbeRecord(const ProbeRecord&) = delete;
    ProbeRecord& operator=(const ProbeRecord&) = delete;

    // Takes the port the probe opened.
    void Adopt(HANDLE port);
    // Closes the port if open; true when it was.
    bool ClosePort();
    // The port, no longer the record's.
    UniqueSerialPort HandOver();

    std::atomic<int> won{0};
    std::atomic<bool> greetedWithEsf{false};
    const int portNumber;
    // Position in the search's candidates; -1 for a direct attempt.
    const int candidateIndex;
    std::atomic<HANDLE> handle{INVALID_HANDLE_VALUE};
    // Set by the search that made the record.
    std::atomic<LONG>* openPorts = nullptr;
    std::atomic<LONG>* records = nullptr;
};

// Makes the record of one probe; null when there is no memory for it.
using ProbeRecordMaker = std::function<std::unique_ptr<ProbeRecord>(int portNumber, int candidateIndex)>;
std::unique_ptr<ProbeRecord> NewProbeRecord(int portNumber, int candidateIndex);

// What a search leaves its caller.
struct SearchOutcome {
    int result = kSearchNothingToProbe;
    // The port the handset greeted on, now the caller's.
    std::optional<ConnectedPort> port;
    // Its place among the candidates; -1 when none was found.
    int candidateIndex = -1;
};

class PortSearch {
public:
    PortSearch() = default;
    // Ends whatever runs, without the pauses.
    ~PortSearch();
    PortSearch(const PortSearch&) = delete;
    PortSearch& operator=(const PortSearch&) = delete;

    // Probes the candidates of the moment in parallel and blocks until every
    // probe has ended. With the Microsoft Bluetooth stack only its ports are
    // probed and the winner's greeting is left for the user to confirm;
    // without it COM1 up to the count, and the winner answers at once. Call
    // it on a worker thread. Nothing is probed when `cancel` is raised before
    // the run is under way; raised afterwards, Abandon ends the run.
    SearchOutcome SearchPorts(bool bluetoothStack, const Signal* cancel = nullptr);
    // Probes one port, answering its greeting as a search without the stack
    // does; the port when its handset greeted.
    std::optional<ConnectedPort> ConnectToPort(int portNumber, const Signal* cancel = nullptr);
    // Every probe of every run in progress gives up at once, and those runs
    // hand out nothing.
    void Abandon();
    // Abandons what runs, waits for it, and waits for every closer: paced,
    // or hurried at exit.
    void EndAll(DisconnectPace pace);
    // The same for the runs begun with this cancel only: the searches of
    // others go on.
    void EndRunsOf(const Signal& cancel, DisconnectPace pace);
    // Closes a port that a search or attempt handed out, then pauses as the
    // pace says.
    void Close(ConnectedPort port, DisconnectPace pace);
    // From now on every pause after a close ends at once, those already
    // under way included: the program exits.
    void Hurry() { hurry_.store(1); }

    ProbeCounts counts() const;
    // Waits up to the given time for the closer of the last search; true once
    // it has finished (or there is none).
    bool WaitForCloser(DWORD milliseconds) const;

    // Rewritten by every scan of the serial device map.
    CandidateWords candidates;
    // How the records are made; replaced to play a failing allocation.
    ProbeRecordMaker makeRecord = &NewProbeRecord;

private:
    struct Run;

    // Publishes the run unless `cancel` is raised, under the lock that
    // Abandon takes, so that an abandon either finds the run or came before
    // a cancel that the run sees.
    bool Begin(const std::shared_ptr<Run>& run, const Signal* cancel);
    // Every probe started so far stopped and reaped, their ports closed.
    void Reap(Run& run);
    bool MakeRecord(Run& run, size_t index, int portNumber, int candidateIndex);
    bool StartProbe(Run& run, size_t index, bool bluetoothStack);
    void WaitForProbes(Run& run);
    void StartCloser(Run& run);
    // EndAll for the runs that `cancel` began, or for every run when null.
    void EndRuns(const Signal* cancel, DisconnectPace pace);

    // Raised once, at exit: ends every closing pause.
    Signal hurry_;
    mutable std::mutex lock_;
    // Runs that still hold something: in progress or closing.
    std::vector<std::shared_ptr<Run>> runs_;
    std::atomic<LONG> records_{0};
    std::atomic<LONG> openPorts_{0};
};

}  // namespace telora
