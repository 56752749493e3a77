// What the benchmarks share: a clock, percentiles, the plug-in loaded into
// the benchmark's own process, and how much processor time and memory a
// process (and the wineserver that serves it under Wine) has used.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "common/PluginContract.h"
#include "common/WideText.h"
#include "tools/process/ChildProcess.h"

namespace telora::bench {

// The value of "--name N" on the command line, at least 1; fallback when absent.
inline int PositiveOption(int argc, wchar_t** argv, const wchar_t* name, int fallback) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::wstring(argv[i]) == name) return std::max(1, _wtoi(argv[i + 1]));
    }
    return fallback;
}

inline LONGLONG Now() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

inline double Milliseconds(LONGLONG ticks) {
    static const double perMs = [] {
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    return static_cast<double>(ticks) / perMs;
}

// Nearest-rank percentile of sorted values.
inline double Percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

struct Spread {
    std::size_t count = 0;
    double p50 = 0, p99 = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    Spread spread;
    spread.count = values.size();
    if (values.empty()) return spread;
    spread.p50 = Percentile(values, 0.50);
    spread.p99 = Percentile(values, 0.99);
    spread.max = values.back();
    return spread;
}

// TeloraDll.dll in this process, as the host binds it. A started capture is
// stopped before the module goes.
class InProcessPlugin {
public:
    InProcessPlugin() : module_(::LoadLibraryW((ProgramFolder() + L"\\" + kPluginFileName).c_str())) {
        // Through void*: GetProcAddress's type says nothing about the real signature.
        if (module_) {
            entry_ = reinterpret_cast<PluginDispatchFn>(
                reinterpret_cast<void*>(::GetProcAddress(module_.get(), kPluginExportName)));
        }
    }
    ~InProcessPlugin() {
        if (started_) Call(kClosingNoPpt);
    }
    InProcessPlugin(const InProcessPlugin&) = delete;
    InProcessPlugin& operator=(const InProcessPlugin&) = delete;

    bool loaded() const { return entry_ != nullptr; }

    int Call(const std::wstring& text) {
        if (Contains(text.c_str(), L"<PPT>")) started_ = true;
        if (Contains(text.c_str(), kClosingNoPpt)) started_ = false;
        return entry_(text.c_str(), static_cast<int>((text.size() + 1) * sizeof(wchar_t)));
    }

private:
    UniqueLibrary module_;
    PluginDispatchFn entry_ = nullptr;
    bool started_ = false;
};

// A process of this Wine prefix seen from the Unix side, through Wine's
// view of the file system (Z:\proc): the one whose command name starts with
// the given text and whose environment names this prefix. Under Wine that is
// where a process's real processor time and resident memory are found.
class UnixProcess {
public:
    explicit UnixProcess(const char* command) { folder_ = FindFolder(command); }
    bool found() const { return !folder_.empty(); }

    // Processor time in milliseconds; negative when it cannot be read.
    double CpuMs() const {
        const std::string stat = ReadSmall(folder_ + L"\\stat");
        // Fields after the command name, which is in parentheses: utime is
        // the 14th field and stime the 15th.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return -1;
        unsigned long long utime = 0, stime = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                        &stime) != 2) {
            return -1;
        }
        return static_cast<double>(utime + stime) * 10.0;  // clock ticks of 10 ms
    }

    // Resident memory in megabytes (VmRSS); negative when it cannot be read.
    double ResidentMb() const {
        const std::string status = ReadSmall(folder_ + L"\\status");
        const size_t at = status.find("VmRSS:");
        unsigned long kilobytes = 0;
        if (at == std::string::npos || std::sscanf(status.c_str() + at + 6, "%lu", &kilobytes) != 1) return -1;
        return static_cast<double>(kilobytes) / 1024.0;
    }

private:
    static std::string ReadSmall(const std::wstring& path) {
        FILE* file = ::_wfopen(path.c_str(), L"rb");
        if (!file) return {};
        std::string text(65536, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), file));
        std::fclose(file);
        return text;
    }

    static std::wstring FindFolder(const char* command) {
        char prefix[1024] = {};
        if (!::GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix)) return {};
        const std::string wanted = std::string("WINEPREFIX=") + prefix;
        WIN32_FIND_DATAW entry{};
        UniqueFind search(::FindFirstFileW(L"Z:\\proc\\*", &entry));
        if (!search) return {};
        do {
            const std::wstring pid = entry.cFileName;
            if (pid.empty() || pid.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
            const std::wstring folder = L"Z:\\proc\\" + pid;
            if (ReadSmall(folder + L"\\comm").rfind(command, 0) != 0) continue;
            const std::string environment = ReadSmall(folder + L"\\environ");
            // Entries are NUL-separated; the prefix must match one whole.
            for (size_t at = 0; at < environment.size();) {
                const size_t end = environment.find('\0', at);
                if (environment.compare(at, end == std::string::npos ? std::string::npos : end - at, wanted) == 0) {
                    return folder;
                }
                if (end == std::string::npos) break;
                at = end + 1;
            }
        } while (::FindNextFileW(search.get(), &entry));
        return {};
    }

    std::wstring folder_;
};

// Handles and threads of a process as the system counts them.
struct ProcessCounts {
    ULONG handles = 0;
    ULONG threads = 0;
    bool found = false;
};

inline ProcessCounts CountsOf(DWORD processId) {
    using QueryFn = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    ProcessCounts counts;
    if (!query) return counts;
    std::vector<BYTE> buffer(1 << 20);
    ULONG needed = 0;
    constexpr int kSystemProcessInformation = 5;
    if (query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) != 0) {
        return counts;
    }
    for (size_t offset = 0;;) {
        const auto* entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + offset);
        if (reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId) == processId) {
            counts.handles = entry->HandleCount;
            counts.threads = entry->NumberOfThreads;
            counts.found = true;
            return counts;
        }
        if (entry->NextEntryOffset == 0) return counts;
        offset += entry->NextEntryOffset;
    }
}

}  // namespace telora::bench
