#include "host/ui/HostDialog.h"

#include <atomic>

namespace telora {
namespace {
std::atomic<HostDialog*> theHostDialog{nullptr};
}

void ThreadRecord::WaitAndClear() {
    if (handle) ::WaitForSingleObject(handle.get(), INFINITE);
    Clear();
}

bool StartThread(ThreadRecord& record, LPTHREAD_START_ROUTINE procedure, void* argument, int priority) {
    DWORD id = 0;
    // Created suspended so the priority holds from the thread's first instruction.
    HANDLE thread = ::CreateThread(nullptr, 0, procedure, argument, CREATE_SUSPENDED, &id);
    if (!thread) return false;
    ::SetThreadPriority(thread, priority);
    record.handle.reset(thread);
    record.id = id;
    ::ResumeThread(thread);
    return true;
}

HostDialog::HostDialog() = default;

HostDialog::~HostDialog() {
    if (TheHostDialog() == this) SetTheHostDialog(nullptr);
}

void HostDialog::RequestListingTimer(bool run) {
    if (window) ::PostMessageW(window, kMsgListingTimer, run ? 1 : 0, 0);
}

bool HostDialog::HandleHostMessage(UINT message, WPARAM wParam, LPARAM) {
    if (message == kMsgListingTimer) {
        if (wParam) {
            listingTimer = ::SetTimer(window, kListingTimerId, kListingTimerPeriodMs, nullptr);
        } else if (listingTimer) {
            ::KillTimer(window, kListingTimerId);
            listingTimer = 0;
        }
        return true;
    }
    if (message == WM_TIMER && wParam == kListingTimerId) {
        OnListingTimer();
        return true;
    }
    return false;
}

HostDialog* TheHostDialog() { return theHostDialog.load(); }

void SetTheHostDialog(HostDialog* dialog) { theHostDialog.store(dialog); }

}  // namespace telora
