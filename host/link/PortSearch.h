// Finding the handset's port: every candidate port is opened at once, one
// probe thread each, and listens for the handset's greeting; the first port
// in candidate order whose peer greets acceptably becomes the link, and a
// closer thread closes the others in the background. Also the direct attempt
// on one given port, and the disconnect that ends a link and everything a
// search left behind.
//
// Each search (and each direct attempt) works on its own run: its snapshot
// of the candidates, its records, its probes and its closer. A later search,
// or a refresh of the candidate list, never takes any of them away from a
// run still in progress or from a closer still closing.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Worker.h"

namespace telora {

class SerialLink;

// SearchPorts results.
enum SearchResult : int {
    kSearchNothingToProbe = 0,  // no candidate, or a list that disagrees with its count
    kSearchRan = 1,             // the outcome is the link's connectedPort (0: nothing found)
    kSearchNoMemory = 14,
};

// How a disconnect treats the pause after closing each port (it gives a
// Bluetooth stack time to release the channel): kept while the program runs,
// skipped at exit, where nobody should wait 2 s per port.
enum class DisconnectPace { kPaced, kAtExit };

// The number of probe records alive and of probe ports open.
struct ProbeCounts {
    LONG records = 0;
    LONG openPorts = 0;
};

// One probe: the port it listens on and what became of it. It owns its port:
// freeing the record closes the port if it is still open.
struct ProbeRecord {
    ProbeRecord(int port, int index) : portNumber(port), candidateIndex(index) {}
    ~ProbeRecord();
    ProbeRecord(const ProbeRecord&) = delete;
    ProbeRecord& operator=(const ProbeRecord&) = delete;

    // Takes the port the probe opened.
    void Adopt(HANDLE port);
    // Closes the port if open; true when it was.
    bool ClosePort();

    std::atomic<int> won{0};
    std::atomic<int> opened{0};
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

class PortSearch {
public:
    explicit PortSearch(SerialLink& link);
    // Ends whatever runs, without the pauses.
    ~PortSearch();
    PortSearch(const PortSearch&) = delete;
    PortSearch& operator=(const PortSearch&) = delete;

    // Probes the candidates of the moment in parallel and blocks until every
    // probe has ended; the winner becomes the link's connected port. Call it
    // only on a worker thread, and only while no port is connected.
    int SearchPorts();
    // Probes one port; 1 and the link established, or 0.
    int ConnectToPort(int portNumber);
    // Ends the link and everything the searches left: waits for a search in
    // progress (its probes stop within one ReadFile), waits for the closers,
    // closes the kept ports and resets the search words.
    void Disconnect(DisconnectPace pace);

    ProbeCounts counts() const;
    // Waits up to the given time for the closer of the last search; true once
    // it has finished (or there is none).
    bool WaitForCloser(DWORD milliseconds) const;

    // How the records are made; replaced to play a failing allocation.
    ProbeRecordMaker makeRecord = &NewProbeRecord;

private:
    struct Run;

    // Publishes the run and clears the search words, under the lock that a
    // disconnect takes to raise stopProbing, so that a stop issued once the
    // run is visible is never cleared again.
    void Begin(const std::shared_ptr<Run>& run);
    // Every probe started so far stopped and reaped, their ports closed.
    void Abandon(Run& run);
    bool MakeRecord(Run& run, size_t index, int portNumber, int candidateIndex);
    bool StartProbe(Run& run, size_t index, bool bluetoothStack);
    void WaitForProbes(Run& run);
    void StartCloser(Run& run);

    SerialLink& link_;
    mutable std::mutex lock_;
    // Runs that still hold something: in progress, closing, or keeping the link.
    std::vector<std::shared_ptr<Run>> runs_;
    std::atomic<LONG> records_{0};
    std::atomic<LONG> openPorts_{0};
};

}  // namespace telora
