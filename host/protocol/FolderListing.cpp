#include "host/protocol/FolderListing.h"

#include "common/Handles.h"
#include "host/protocol/ListingFormat.h"

namespace telora {
namespace {

constexpr wchar_t kKeepAlive[] = L"KEMUTEST";

// A path the system cannot take whole (with its terminator) is skipped: a
// shortened one would name another file or none.
bool FitsPathLimit(const std::wstring& path) { return path.size() < MAX_PATH; }

int SendWhole(HandsetChannel& handset, const std::wstring& text) {
    return handset.SendText(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

void FolderListing::SetShareRoot(const std::wstring& folder) {
    std::lock_guard<std::mutex> hold(shareLock_);
    shareRoot_ = folder;
}

std::wstring FolderListing::ShareRoot() const {
    std::lock_guard<std::mutex> hold(shareLock_);
    return shareRoot_;
}

void FolderListing::SendListingText() {
    if (!ListingText.empty()) SendWhole(handset_, ListingText);
    ListingText.clear();
}

// Five entries are out: the keep-alive tick that follows the batch would
// only crowd the handset while it takes them in.
void FolderListing::SendBatch(const StopFlag& stop) {
    KeepAliveSkip.store(1);
    ListingText += kBatchEnd;
    SendListingText();
    ListingBatchCount.store(0);
    stop.WaitFor(kListingPauseMs);
}

void FolderListing::ListFolder(const std::wstring& folder, const std::wstring& token, const StopFlag& stop) {
    const std::wstring pattern = JoinPath(folder, kAllFiles);
    if (!FitsPathLimit(pattern)) return;
    WIN32_FIND_DATAW entry{};
    UniqueFind search(::FindFirstFileW(pattern.c_str(), &entry));
    if (!search) return;
    do {
        if (stop.raised()) return;
        const std::wstring name = entry.cFileName;
        const std::wstring path = JoinPath(folder, name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (name != L"." && name != L"..") ListFolder(path, token, stop);
            continue;
        }
        if (!FitsPathLimit(path) || !EndsWithToken(path, token)) continue;
        AppendListingEntry(path);
        if (handset_.esfCapability() && ListingBatchCount.load() >= kListingBatchSize) SendBatch(stop);
    } while (::FindNextFileW(search.get(), &entry));
}

DWORD FolderListing::ListingWorker(const StopFlag& stop, const ListingJob& job) {
    ListingText = ListingHeader(job.folder);
    ListingBatchCount.store(0);

    // Each token is a walk of its own, so entries come grouped by token; a
    // token given twice is walked once.
    for (const std::wstring& token : DistinctTokens(SplitTypeList(job.typeList))) {
        if (stop.raised()) break;
        ListFolder(job.folder, token, stop);
    }

    ListingActive.store(0);
    // Whoever stopped the walk answers the handset; what was not sent is dropped.
    if (stop.raised()) {
        ListingText.clear();
        return 1;
    }

    if (handset_.esfCapability()) ListingText += kBatchEnd;
    SendListingText();
    // A stop during the pause (a new "TYPE:", a teardown) must not leave the
    // handset an end that it would take for the next listing's.
    if (stop.WaitFor(kListingPauseMs)) return 1;
    SendWhole(handset_, kListingEnd);
    return 1;
}

int FolderListing::StartListing(const wchar_t* typeList) {
    // One job and one ListingText: a walk that still runs ends before the
    // next one is set up.
    if (worker_.recorded()) worker_.Stop();
    keepAlive_.Stop();

    ListingActive.store(1);
    const ListingJob job{ShareRoot(), typeList ? typeList : L""};
    Worker::Options options;
    options.priority = THREAD_PRIORITY_BELOW_NORMAL;
    if (!worker_.Start([this, job](const StopFlag& stop) { return ListingWorker(stop, job); }, options)) {
        ListingActive.store(0);
        return 0;
    }
    const DWORD period = keepAlivePeriodMs;
    if (period != INFINITE) keepAlive_.Start([this, period](const StopFlag& stop) { return KeepAlive(stop, period); });
    return 1;
}

void FolderListing::StopListing() {
    if (ListingActive.load() != 0) worker_.Stop();
}

void FolderListing::EndListing() {
    worker_.Stop();
    keepAlive_.Stop();
}

int FolderListing::AppendListingEntry(const std::wstring& path) {
    const std::wstring entry = ListingEntry(path);
    if (ListingText.size() + entry.size() > kListingTextMaxUnits) return 0;
    ListingText += entry;
    if (handset_.esfCapability()) ListingBatchCount.fetch_add(1);
    return 1;
}

void FolderListing::OnKeepAliveTick() {
    if (ListingActive.load() == 0) return;
    if (KeepAliveSkip.exchange(0) != 0) return;
    SendWhole(handset_, kKeepAlive);
}

DWORD FolderListing::KeepAlive(const StopFlag& stop, DWORD periodMs) {
    // The first greeting a period after the start, as long as the walk runs.
    while (!stop.WaitFor(periodMs) && ListingActive.load() != 0) OnKeepAliveTick();
    return 1;
}

}  // namespace telora
