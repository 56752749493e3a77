#include "tools/pptstub/BusyWindowThread.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "common/StaticMessageFilter.h"

namespace telora::pptstub {
namespace {

std::atomic<DWORD> g_exportMs{kDefaultExportMs};
std::atomic<ULONGLONG> g_busyUntil{0};
// Nested exports (a call that came in while one pumped) count once each.
std::atomic<int> g_exporting{0};
std::atomic<long> g_refused{0};
// Only the UI thread reads and writes these.
std::wstring g_busyAfterMember;
DWORD g_busyAfterMs = 0;

class Filter final : public StaticMessageFilter {
public:
    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        // Counted where the call is refused (DispatchObject): Wine 8 hands a
        // call over even after "retry later", so the object refuses it itself.
        return RefusesCalls() ? SERVERCALL_RETRYLATER : SERVERCALL_ISHANDLED;
    }
    // The stand-in calls no other server.
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override { return static_cast<DWORD>(-1); }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
};

Filter g_filter;

}  // namespace

void SetExportTime(DWORD milliseconds) { g_exportMs = std::min(milliseconds, kMaxExportMs); }
DWORD ExportTime() { return g_exportMs.load(); }

void BusyFor(DWORD milliseconds) { g_busyUntil = ::GetTickCount64() + std::min(milliseconds, kMaxBusyMs); }

void BusyAfter(const std::wstring& member, DWORD milliseconds) {
    g_busyAfterMember = member;
    g_busyAfterMs = milliseconds;
}

void Answered(const wchar_t* member) {
    if (g_busyAfterMember.empty() || ::_wcsicmp(member, g_busyAfterMember.c_str()) != 0) return;
    g_busyAfterMember.clear();
    BusyFor(g_busyAfterMs);
}

bool RefusesCalls() { return g_exporting.load() > 0 || ::GetTickCount64() < g_busyUntil.load(); }

long RefusedCalls() { return g_refused.load(); }
void NoteRefusedCall() { g_refused.fetch_add(1); }

void StayBusyUntil(ULONGLONG startedTick, DWORD milliseconds) {
    g_exporting.fetch_add(1);
    const ULONGLONG end = startedTick + milliseconds;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) break;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        bool quit = false;
        int quitCode = 0;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(message.wParam);
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // The main loop ends the program; it gets the quit back.
        if (quit) {
            ::PostQuitMessage(quitCode);
            break;
        }
    }
    g_exporting.fetch_sub(1);
}

IMessageFilter* BusyCallFilter() { return &g_filter; }

}  // namespace telora::pptstub
