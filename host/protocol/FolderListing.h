// The folder listing that answers the handset's "TYPE:": a worker walks the
// shared folder once per type token and sends the matching paths, in batches
// of five when the handset announced "ESF", while a second worker sends a
// keep-alive greeting each second.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "common/Worker.h"
#include "host/core/HandsetChannel.h"

namespace telora {

// Pause after every batch and before the closing "FILEPATH:END".
inline constexpr DWORD kListingPauseMs = 1000;
inline constexpr LONG kListingBatchSize = 5;
// The most one listing message may hold: a handset without batches gets every
// entry in one message, and one "TYPE:" must not be able to exhaust memory.
// Entries past it are left out; the listing still ends properly.
inline constexpr size_t kListingTextMaxUnits = 65536;

// The keep-alive greets this often while a walk runs.
inline constexpr DWORD kKeepAlivePeriodMs = 1000;

struct ListingJob {
    std::wstring folder;    // the ShareRoot when the listing started
    std::wstring typeList;  // the text after "TYPE:"
};

class FolderListing {
public:
    explicit FolderListing(HandsetChannel& handset) : handset_(handset) {}
    ~FolderListing() { EndListing(); }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // The folder offered to the handset; changed only by the user.
    void SetShareRoot(const std::wstring& folder);
    std::wstring ShareRoot() const;

    // Starts a walk for the type list (a walk still running ends first);
    // 1 when the worker was started.
    int StartListing(const wchar_t* typeList);
    // "KEMUSTOP": a walk still running stops sending and is waited for.
    void StopListing();
    // Teardown and exit: whatever the worker is doing, it sends nothing more
    // and is waited for.
    void EndListing();
    // One tick of the keep-alive: the greeting while a walk runs, except
    // in the tick that follows a batch. Runs on the keep-alive worker.
    void OnKeepAliveTick();
    // How often the keep-alive worker ticks; INFINITE leaves the ticks to
    // whoever calls OnKeepAliveTick.
    DWORD keepAlivePeriodMs = kKeepAlivePeriodMs;
    // Adds one file's entry to the message being assembled; runs on the
    // worker. 0 when the message is full and the entry is left out.
    int AppendListingEntry(const std::wstring& path);

    bool active() const { return ListingActive.load() != 0; }
    bool workerRecorded() const { return worker_.recorded(); }

private:
    DWORD ListingWorker(const StopFlag& stop, const ListingJob& job);
    void ListFolder(const std::wstring& folder, const std::wstring& token, const StopFlag& stop);
    DWORD KeepAlive(const StopFlag& stop, DWORD periodMs);
    void SendListingText();
    void SendBatch(const StopFlag& stop);

    HandsetChannel& handset_;
    Worker worker_;     // its stop flag is the listing's stop
    Worker keepAlive_;  // ticks while the walk of the same listing runs

    mutable std::mutex shareLock_;
    std::wstring shareRoot_;  // written by the user-interface thread

    std::atomic<LONG> ListingActive{0};      // from the start until the walk is over
    std::atomic<LONG> ListingBatchCount{0};  // entries since the last batch (ESF only); the worker's
    std::atomic<LONG> KeepAliveSkip{0};      // set by the worker after a batch, cleared by the tick
    std::wstring ListingText;                // the message being assembled; the worker's only
};

}  // namespace telora
