// The plug-in's global hooks, installed the way the capture thread installs
// them, injected into another process by real keyboard and mouse input, and
// waking the capture in this process through the named event "PPTCAPTURE".
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <functional>

#include "common/Handles.h"
#include "tests/plugin/PluginHarness.h"
#include "tests/support/TestBed.h"
#include "tools/pptstub/StandInSession.h"

namespace telora::tests {
namespace {

constexpr DWORD kWaitMs = 5000;

class PluginHooks : public ::testing::Test {
protected:
    void SetUp() override {
        inputEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, L"TeloraTestTargetInput"));
        ASSERT_TRUE(inputEvent_);
        ASSERT_TRUE(plugin_.loaded());
        captureEvent_.reset(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"PPTCAPTURE"));
        ASSERT_TRUE(captureEvent_);

        // The pointer rests away from the target until a test moves it there:
        // a window that appears under it gets a mouse message of its own.
        ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) - 10, ::GetSystemMetrics(SM_CYSCREEN) - 10);
        ASSERT_TRUE(target_.Start(L"\"" + ProgramFolder() + L"\\PluginTestTarget.exe\""));
        HWND window = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (window = ::FindWindowW(L"TeloraTestTarget", nullptr)) != nullptr; }, kWaitMs));
        ASSERT_TRUE(BringToForeground(window));

        using Install = void(__cdecl*)();
        const auto install = reinterpret_cast<Install>(
            reinterpret_cast<void*>(::GetProcAddress(plugin_.module(), "InstallCaptureHooksForTest")));
        ASSERT_TRUE(install);
        install();
    }

    // Sends input to the target; true when "PPTCAPTURE" is signalled within a
    // generous wait (a hook's signal can come late on a busy machine).
    bool WakesCapture(const std::function<void()>& input) {
        ::ResetEvent(captureEvent_.get());
        input();
        return ::WaitForSingleObject(captureEvent_.get(), kWaitMs) == WAIT_OBJECT_0;
    }

    // Sends input to the target and waits until its window has a message,
    // and so until every hook on the way has run; true when "PPTCAPTURE" was
    // not signalled by then.
    bool LeavesCaptureAlone(const std::function<void()>& input) {
        ::ResetEvent(captureEvent_.get());
        ::ResetEvent(inputEvent_.get());
        input();
        EXPECT_EQ(::WaitForSingleObject(inputEvent_.get(), kWaitMs), WAIT_OBJECT_0) << "the target got no input";
        return ::WaitForSingleObject(captureEvent_.get(), 0) == WAIT_TIMEOUT;
    }

    static void Press(BYTE key) { ::keybd_event(key, 0, 0, 0); }
    static void Release(BYTE key) { ::keybd_event(key, 0, KEYEVENTF_KEYUP, 0); }

    UniqueHandle inputEvent_;
    LoadedPlugin plugin_{L"TeloraDllHookProbe.dll"};
    UniqueHandle captureEvent_;
    ChildProcess target_;
};

TEST_F(PluginHooks, SlideKeysWakeTheCaptureOnReleaseOnly) {
    struct Case {
        const char* what;
        BYTE key;
        bool wakesOnRelease;
    } cases[] = {
        {"Right", VK_RIGHT, true},
        {"F5", VK_F5, true},
        {"N", 'N', true},
        {"A", 'A', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(LeavesCaptureAlone([&] { Press(c.key); })) << "woken by the first press";
        if (c.wakesOnRelease) {
            EXPECT_TRUE(WakesCapture([&] { Release(c.key); }));
        } else {
            EXPECT_TRUE(LeavesCaptureAlone([&] { Release(c.key); }));
        }
    }
}

TEST_F(PluginHooks, HoldingASlideKeyWakesTheCaptureOnEveryRepeat) {
    // Wine re-reads the key state from the X server whenever a window of it
    // gains the X focus, and no key is down there: when the target's focus
    // events arrive late on a busy bed, the held key's next press counts as
    // a first press again. So the hold is tried a few times; a hook that
    // ignores repeats fails every try.
    constexpr int kTries = 3;
    bool everyRepeatWoke = false;
    for (int attempt = 1; attempt <= kTries && !everyRepeatWoke; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_TRUE(LeavesCaptureAlone([] { Press(VK_NEXT); }));
        const bool first = WakesCapture([] { Press(VK_NEXT); });
        const bool second = WakesCapture([] { Press(VK_NEXT); });
        const bool release = WakesCapture([] { Release(VK_NEXT); });
        everyRepeatWoke = first && second && release;
    }
    EXPECT_TRUE(everyRepeatWoke);
}

TEST_F(PluginHooks, MouseMovementOverAnyWindowWakesTheCapture) {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    // Absolute coordinates run from 0 to 65535 across the screen; the target
    // window covers its top-left corner.
    const auto moveTo = [&](int x, int y) {
        ::mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, static_cast<DWORD>(x * 65535 / width),
                      static_cast<DWORD>(y * 65535 / height), 0, 0);
    };
    EXPECT_TRUE(WakesCapture([&] { moveTo(100, 100); }));
    EXPECT_TRUE(WakesCapture([&] { moveTo(150, 120); }));
}

TEST_F(PluginHooks, UnloadingThePlugInRemovesItsHooks) {
    LeavesCaptureAlone([] { Press(VK_RIGHT); });
    ASSERT_TRUE(WakesCapture([] { Release(VK_RIGHT); }));
    plugin_.Unload();
    LeavesCaptureAlone([] { Press(VK_RIGHT); });
    EXPECT_TRUE(LeavesCaptureAlone([] { Release(VK_RIGHT); }));
}

// Whether a process has a module of that file name loaded.
bool HasModule(DWORD processId, const wchar_t* fileName) {
    const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL more = ::Module32FirstW(snapshot.get(), &module); more; more = ::Module32NextW(snapshot.get(), &module)) {
        if (::_wcsicmp(module.szModule, fileName) == 0) return true;
    }
    return false;
}

// The process that matters in the field: PowerPoint itself, of the plug-in's
// own bitness. The hook module is loaded into the stand-in's process, runs
// there, and its signal reaches this one.
TEST(PluginHooksInPowerPoint, ASlideKeyReleasedInPowerPointWakesTheCapture) {
    pptstub::StandInSession powerPoint(L"telora-hooks");
    const pptstub::PptStubClient& stub = powerPoint.client();
    ASSERT_TRUE(powerPoint.Register()) << "a stand-in from earlier is still running";
    // No mouse message may wake the capture: the pointer rests away from the frame.
    ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) - 10, ::GetSystemMetrics(SM_CYSCREEN) - 10);
    ASSERT_TRUE(powerPoint.Launch());
    const auto status = stub.Status();
    ASSERT_TRUE(status);
    HWND frame = ::FindWindowW(status->frameClass.c_str(), nullptr);
    ASSERT_TRUE(frame && BringToForeground(frame));

    LoadedPlugin plugin{L"TeloraDllHookProbe.dll"};
    ASSERT_TRUE(plugin.loaded());
    const UniqueHandle capture(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"PPTCAPTURE"));
    ASSERT_TRUE(capture);
    using Install = void(__cdecl*)();
    const auto install = reinterpret_cast<Install>(
        reinterpret_cast<void*>(::GetProcAddress(plugin.module(), "InstallCaptureHooksForTest")));
    ASSERT_TRUE(install);
    install();
    ASSERT_TRUE(stub.ClearKeys());

    // Each key reaches the stand-in's window, and so every hook on its way, before the check.
    const auto wakes = [&](DWORD flags, size_t keysSoFar) {
        ::ResetEvent(capture.get());
        ::keybd_event(VK_DOWN, 0, flags, 0);
        EXPECT_TRUE(stub.WaitForKeys(keysSoFar, kWaitMs)) << "the stand-in got no key";
        return ::WaitForSingleObject(capture.get(), 0) == WAIT_OBJECT_0;
    };
    EXPECT_FALSE(wakes(0, 1)) << "woken by the first press";
    EXPECT_TRUE(wakes(KEYEVENTF_KEYUP, 2));
    EXPECT_TRUE(HasModule(status->processId, L"TeloraDllHookProbe.dll"));
    EXPECT_TRUE(powerPoint.Shutdown());
}

}  // namespace
}  // namespace telora::tests
