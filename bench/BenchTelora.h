// Telora.exe on the bed as the benchmarks drive it: started with "--port" on
// one end of the first cable (TELORA_COM_PAIRS), with this program as the
// handset on the other end, greeted and answered.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/handset/HandsetPort.h"
#include "tools/handset/TeloraProcess.h"

namespace telora::bench {

// The benchmark cannot run; says why and gives the exit code for that.
inline int Fail(const wchar_t* benchmark, const wchar_t* what) {
    std::fwprintf(stderr, L"%ls: %ls\n", benchmark, what);
    return 2;
}

class TeloraOnCable {
public:
    TeloraOnCable() {
        if (const char* pairs = std::getenv("TELORA_COM_PAIRS")) std::sscanf(pairs, "%d:%d", &handsetPort, &teloraPort);
    }

    // Empty when it runs and answered the greeting; else what went wrong.
    std::wstring Start(const std::wstring& extraArguments = L"", const std::vector<std::wstring>& capabilities = {}) {
        if (!telora.Start(handset::TeloraBesideThisProgram(), L"--port " + std::to_wstring(teloraPort) + extraArguments)) {
            return L"cannot start Telora.exe";
        }
        if (!telora.WaitForWindow(20000)) return L"Telora.exe shows no window";
        if (!handset.Open(handsetPort)) return L"cannot open the handset's port";
        if (handset.Handshake(20000, 1500, capabilities) == 0) return L"Telora.exe did not answer the greeting";
        return {};
    }

    // A command, and time for Telora to take it as a message of its own.
    void Send(const std::wstring& command, DWORD pauseMs = 300) {
        handset.SendCommand(command);
        ::Sleep(pauseMs);
    }

    bool Close() { return telora.Close(15000); }

    int handsetPort = 11;
    int teloraPort = 12;
    handset::TeloraProcess telora;
    handset::HandsetPort handset;
};

}  // namespace telora::bench
