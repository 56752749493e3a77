#include "host/protocol/FolderListing.h"

#include "common/Handles.h"
#include "host/link/LinkState.h"
#include "host/link/SerialLink.h"
#include "host/protocol/ListingFormat.h"
#include "host/protocol/ProtocolState.h"

namespace telora {

namespace {

constexpr wchar_t kKeepAlive[] = L"KEMUTEST";

bool ListingStopped() { return Protocol().ListingStop.load() != 0; }

// A path the system cannot take whole (with its terminator) is skipped: a
// shortened one would name another file or none.
bool FitsPathLimit(const std::wstring& path) { return path.size() < MAX_PATH; }

int SendWhole(SerialLink& link, const std::wstring& text) {
    return link.SendText(text.c_str(), static_cast<int>(text.size()));
}

void SendListingText(HostDialog& dialog) {
    std::wstring& text = Protocol().ListingText;
    if (dialog.serialLink && !text.empty()) SendWhole(*dialog.serialLink, text);
    text.clear();
}

// Five entries are out: the keep-alive tick that follows the batch would
// only crowd the handset while it takes them in.
void SendBatch(HostDialog& dialog) {
    ProtocolState& protocol = Protocol();
    protocol.KeepAliveSkip.store(1);
    protocol.ListingText += kBatchEnd;
    SendListingText(dialog);
    protocol.ListingBatchCount.store(0);
    ::Sleep(kListingPauseMs);
}

void WalkFolder(HostDialog& dialog, const std::wstring& folder, const std::wstring& token) {
    const std::wstring pattern = JoinPath(folder, kAllFiles);
    if (!FitsPathLimit(pattern)) return;
    WIN32_FIND_DATAW entry{};
    UniqueFind search(::FindFirstFileW(pattern.c_str(), &entry));
    if (!search) return;
    do {
        if (ListingStopped()) return;
        const std::wstring name = entry.cFileName;
        const std::wstring path = JoinPath(folder, name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (name != L"." && name != L"..") WalkFolder(dialog, path, token);
            continue;
        }
        if (!FitsPathLimit(path) || !EndsWithToken(path, token)) continue;
        dialog.AppendListingEntry(path.c_str());
        if (Link().EsfCapability.load() != 0 && Protocol().ListingBatchCount.load() >= kListingBatchSize) {
            SendBatch(dialog);
        }
    } while (::FindNextFileW(search.get(), &entry));
}

}  // namespace

void ListFolder(const std::wstring& searchPattern, const std::wstring& token) {
    if (HostDialog* dialog = TheHostDialog()) WalkFolder(*dialog, FolderOfPattern(searchPattern), token);
}

DWORD WINAPI ListingWorker(void* argument) {
    ProtocolState& protocol = Protocol();
    const auto* job = static_cast<const ListingJob*>(argument);
    HostDialog* dialog = TheHostDialog();
    if (job == nullptr || dialog == nullptr) {
        protocol.ListingActive.store(0);
        return 0;
    }

    const std::wstring searchPattern = job->searchPattern;
    const std::wstring typeList = job->typeList;
    protocol.ListingText = ListingHeader(FolderOfPattern(searchPattern));
    protocol.ListingBatchCount.store(0);

    // Each token is a walk of its own, so entries come grouped by token.
    for (const std::wstring& token : SplitTypeList(typeList)) {
        if (ListingStopped()) break;
        ListFolder(searchPattern, token);
    }

    protocol.ListingActive.store(0);
    dialog->RequestListingTimer(false);
    // Whoever stopped the walk answers the handset; what was not sent is dropped.
    if (dialog->serialLink == nullptr || ListingStopped()) {
        protocol.ListingText.clear();
        return dialog->serialLink == nullptr ? 0 : 1;
    }

    if (Link().EsfCapability.load() != 0) protocol.ListingText += kBatchEnd;
    SendListingText(*dialog);
    ::Sleep(kListingPauseMs);
    // A stop during the pause (a new "TYPE:", a teardown) must not leave the
    // handset an end that it would take for the next listing's.
    if (ListingStopped()) return 1;
    SendWhole(*dialog->serialLink, kListingEnd);
    return 1;
}

int HostDialog::StartListing(const wchar_t* typeList) {
    ProtocolState& protocol = Protocol();
    if (serialLink == nullptr) return 0;

    // One ListingJob and one ListingText: a walk that still runs ends before
    // the next one is set up. The reader cleared ListingStop for the new walk,
    // so it is raised only for the old one and cleared again.
    if (listingThread.recorded()) {
        protocol.ListingStop.store(1);
        listingThread.WaitAndClear();
        protocol.ListingStop.store(0);
    }

    RequestListingTimer(true);
    protocol.ListingActive.store(1);
    listingJob.searchPattern = SearchPatternOf(ShareRoot);
    listingJob.typeList = typeList ? typeList : L"";
    if (!StartThread(listingThread, ListingWorker, &listingJob, THREAD_PRIORITY_BELOW_NORMAL)) {
        protocol.ListingActive.store(0);
        RequestListingTimer(false);
        return 0;
    }
    return 1;
}

int HostDialog::AppendListingEntry(const wchar_t* path) {
    if (serialLink == nullptr || path == nullptr) return 0;
    ProtocolState& protocol = Protocol();
    protocol.ListingText += ListingEntry(path);
    if (Link().EsfCapability.load() != 0) protocol.ListingBatchCount.fetch_add(1);
    return 1;
}

void HostDialog::OnListingTimer() {
    ProtocolState& protocol = Protocol();
    if (protocol.ListingActive.load() == 0) return;
    if (protocol.KeepAliveSkip.exchange(0) != 0) return;
    if (serialLink) SendWhole(*serialLink, kKeepAlive);
}

}  // namespace telora
