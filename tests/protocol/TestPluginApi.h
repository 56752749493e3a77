// The recording plug-in that the protocol tests bind through "LIB:". Its
// entry point is exported as "ZEDU_TEST_ENTRY", as "zedu_lower_entry", as
// "Zedu_Mixed_Entry" and under a 1023-character upper-case name; the control
// functions below let a test steer it and read what it was given.
#pragma once

#include <windows.h>

#include <string>

namespace telora::tests {

inline constexpr wchar_t kTestPluginFile[] = L"ProtocolTestPlugin.dll";

// The longest export name whose ANSI form with terminator fills 1024 bytes.
inline std::wstring LongestExportName() { return L"ZEDU_" + std::wstring(TELORA_LONG_EXPORT_FILLER, L'L'); }

struct TestPluginCall {
    wchar_t text[1100];  // the text as the plug-in saw it, up to its terminator
    int textUnits;       // its length at the call
    int byteCount;       // the count the host passed
    int sawSlideText;    // the "PPTTEXT" mapping could be opened during the call
};

extern "C" {
using TestPluginSetResultFn = void(__cdecl*)(int result);
using TestPluginSetDelayFn = void(__cdecl*)(DWORD milliseconds);
using TestPluginCountFn = int(__cdecl*)();
using TestPluginGetCallFn = int(__cdecl*)(int index, TestPluginCall* call);
}

// Reaches the plug-in that the host has loaded into this process.
class TestPluginControl {
public:
    // False while the host has not loaded the plug-in.
    bool Attach() {
        HMODULE module = ::GetModuleHandleW(kTestPluginFile);
        if (!module) return false;
        setResult_ = Resolve<TestPluginSetResultFn>(module, "TestPluginSetResult");
        setDelay_ = Resolve<TestPluginSetDelayFn>(module, "TestPluginSetDelay");
        callCount_ = Resolve<TestPluginCountFn>(module, "TestPluginCallCount");
        mostInside_ = Resolve<TestPluginCountFn>(module, "TestPluginMostInside");
        inside_ = Resolve<TestPluginCountFn>(module, "TestPluginInside");
        getCall_ = Resolve<TestPluginGetCallFn>(module, "TestPluginGetCall");
        return setResult_ && setDelay_ && callCount_ && mostInside_ && inside_ && getCall_;
    }

    void SetResult(int result) { setResult_(result); }
    void SetDelay(DWORD milliseconds) { setDelay_(milliseconds); }
    int CallCount() { return callCount_(); }
    // The most calls that were inside the entry point at the same moment.
    int MostInside() { return mostInside_(); }
    int Inside() { return inside_(); }
    TestPluginCall Call(int index) {
        TestPluginCall call{};
        getCall_(index, &call);
        return call;
    }
    // Waits until the plug-in has been called count times in all.
    bool WaitForCalls(int count, DWORD timeoutMs = 5000) {
        for (DWORD waited = 0; CallCount() < count; waited += 20) {
            if (waited >= timeoutMs) return false;
            ::Sleep(20);
        }
        return true;
    }

private:
    template <typename Fn>
    static Fn Resolve(HMODULE module, const char* name) {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }

    TestPluginSetResultFn setResult_ = nullptr;
    TestPluginSetDelayFn setDelay_ = nullptr;
    TestPluginCountFn callCount_ = nullptr;
    TestPluginCountFn mostInside_ = nullptr;
    TestPluginCountFn inside_ = nullptr;
    TestPluginGetCallFn getCall_ = nullptr;
};

}  // namespace telora::tests
