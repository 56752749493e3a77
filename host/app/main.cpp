// Telora.exe [--port N [--share DIR]]
//
// Without arguments: the program as the user runs it, one copy at a time,
// living in the tray. With --port: the same dialog on one known COM port,
// where it waits for the handset's greeting, answers it and reads the
// handset's commands; the shared folder is DIR instead of the documents
// folder. Exit codes: 0 after the exit (or a WM_CLOSE to the dialog), 1 when
// the program could not start or the link on the given port was lost, 2 for
// bad arguments.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "host/app/CommandLine.h"
#include "host/core/ErrorReport.h"
#include "host/app/HostApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    std::unique_ptr<LPWSTR, decltype(&::LocalFree)> argv(::CommandLineToArgvW(::GetCommandLineW(), &argc),
                                                         &::LocalFree);
    telora::HostOptions options;
    std::wstring error = L"cannot read the command line";
    const bool parsed = argv && telora::ParseHostArguments(argc - 1, argv.get() + 1, options, error);
    if (!parsed) {
        telora::ReportError(error + L"\nusage: Telora.exe [--port N [--share DIR]] [--phone-port P [--phone-view-key K]]");
        return telora::kExitBadArguments;
    }
    return telora::RunHostApp(options);
}
