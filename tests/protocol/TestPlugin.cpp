// A stand-in presentation plug-in: records every call of its entry point and
// answers with a result the test chooses. Its exports are named in
// ProtocolTestPlugin.def, so one function can carry several names.
#include <windows.h>

#include <cwchar>
#include <vector>

#include "tests/protocol/TestPluginApi.h"

using telora::tests::TestPluginCall;

namespace {

// Guards the calls vector and delayMs. result is written with an interlocked exchange but read
// under this lock.
CRITICAL_SECTION stateLock;
// Created on process attach and deleted on detach, so the exports rely on the DLL being attached.
std::vector<TestPluginCall>* calls = nullptr;
LONG result = 0;
DWORD delayMs = 0;
// The number of callers currently inside RecordingEntry. mostInside is the highest value it has
// reached.
LONG inside = 0;
LONG mostInside = 0;

bool SlideTextMappingExists() {
    HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, L"PPTTEXT");
    if (!mapping) return false;
    ::CloseHandle(mapping);
    return true;
}

}  // namespace

extern "C" {

int __cdecl RecordingEntry(const wchar_t* text, int byteCount) {
    const LONG now = ::InterlockedIncrement(&inside);
    // The loop raises mostInside until it is at least now. With now 2 and most 1, the exchange
    // stores 2 and the reread ends the loop. If another thread stored a larger value first, the
    // reread also ends it.
    for (LONG most = mostInside; now > most; most = mostInside) {
        ::InterlockedCompareExchange(&mostInside, now, most);
    }

    TestPluginCall call{};
    const size_t units = std::wcslen(text);
    call.textUnits = static_cast<int>(units);
    // At most 1099 units are copied, so the zeroed 1100-unit array keeps a terminator. textUnits
    // still records the full length when the text is cut.
    std::wmemcpy(call.text, text, units < 1099 ? units : 1099);
    call.byteCount = byteCount;
    call.sawSlideText = SlideTextMappingExists() ? 1 : 0;

    ::EnterCriticalSection(&stateLock);
    // Both values are copied so the lock is free during the sleep. A second caller can then enter
    // and raise inside instead of waiting on the lock.
    const DWORD delay = delayMs;
    const int answer = result;
    ::LeaveCriticalSection(&stateLock);
    // A slow command keeps the caller inside, so a second caller would overlap.
    if (delay) ::Sleep(delay);

    ::EnterCriticalSection(&stateLock);
    // The call is recorded only after the delay, so the call count counts finished calls.
    calls->push_back(call);
    ::LeaveCriticalSection(&stateLock);
    ::InterlockedDecrement(&inside);
    return answer;
}

void __cdecl TestPluginSetResult(int value) { ::InterlockedExchange(&result, value); }

void __cdecl TestPluginSetDelay(DWORD milliseconds) {
    ::EnterCriticalSection(&stateLock);
    delayMs = milliseconds;
    ::LeaveCriticalSection(&stateLock);
}

int __cdecl TestPluginCallCount() {
    ::EnterCriticalSection(&stateLock);
    const int count = static_cast<int>(calls->size());
    ::LeaveCriticalSection(&stateLock);
    return count;
}

// A compare-exchange of 0 with 0 reads the counter atomically without changing it.
int __cdecl TestPluginInside() { return static_cast<int>(::InterlockedCompareExchange(&inside, 0, 0)); }

int __cdecl TestPluginMostInside() { return static_cast<int>(::InterlockedCompareExchange(&mostInside, 0, 0)); }

int __cdecl TestPluginGetCall(int index, TestPluginCall* call) {
    ::EnterCriticalSection(&stateLock);
    // An index out of range returns 0 and leaves *call untouched.
    const bool present = index >= 0 && index < static_cast<int>(calls->size());
    if (present) *call = (*calls)[static_cast<size_t>(index)];
    ::LeaveCriticalSection(&stateLock);
    return present ? 1 : 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ::InitializeCriticalSection(&stateLock);
        calls = new std::vector<TestPluginCall>();
    } else if (reason == DLL_PROCESS_DETACH) {
        delete calls;
        calls = nullptr;
        ::DeleteCriticalSection(&stateLock);
    }
    return TRUE;
}

}  // extern "C"
