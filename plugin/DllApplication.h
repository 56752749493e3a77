// A small application object for a DLL: the library's single static instance
// of a class derived from DllApplication gets InitInstance when the library
// is mapped into a process and ExitInstance when it is unmapped. Both run
// under the loader lock, so they must stay short: open or close handles, no
// waiting on other threads, no loading of other libraries.
#pragma once

#include <windows.h>

namespace telora {

class DllApplication {
public:
    DllApplication() noexcept;
    virtual ~DllApplication();
    DllApplication(const DllApplication&) = delete;
    DllApplication& operator=(const DllApplication&) = delete;

    // FALSE makes the load fail.
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    HINSTANCE instanceHandle() const noexcept { return instance_; }
    // True during ExitInstance when the whole process is ending: the other
    // threads are gone and the system reclaims every handle, so nothing may
    // be waited for or taken down.
    bool processTerminating() const noexcept { return processTerminating_; }

    // The library's entry point calls these.
    static BOOL ProcessAttach(HINSTANCE instance) noexcept;
    static void ProcessDetach(bool processTerminating) noexcept;

private:
    HINSTANCE instance_ = nullptr;
    bool processTerminating_ = false;
};

}  // namespace telora
