// What the benchmarks share: a clock, percentiles, the plug-in loaded into
// the benchmark's own process, and how much processor time and memory a
// process (and the wineserver that serves it under Wine) has used.
#pragma once

#include <windows.h>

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

// Processor time (user + kernel) a process has used, in milliseconds.
inline double ProcessCpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    const auto value = [](const FILETIME& t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(value(kernel) + value(user)) / 10000.0;
}

// The wineserver that serves this process, seen through Wine's view of the
// Unix file system: the one whose environment names this prefix. Its
// processor time in milliseconds, or a negative value outside Wine.
class WineServerClock {
public:
    WineServerClock() { stat_ = FindStatFile(); }
    bool found() const { return !stat_.empty(); }
    double CpuMs() const {
        FILE* file = ::_wfopen(stat_.c_str(), L"r");
        if (!file) return -1;
        char line[1024] = {};
        const size_t got = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[got] = '\0';
        // Fields after the command name, which is in parentheses: state is the
        // 3rd field, utime the 14th and stime the 15th.
        const char* rest = std::strrchr(line, ')');
        if (!rest) return -1;
        unsigned long long utime = 0, stime = 0;
        if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) {
            return -1;
        }
        return static_cast<double>(utime + stime) * 10.0;  // clock ticks of 10 ms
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

    static std::wstring FindStatFile() {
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
            if (ReadSmall(folder + L"\\comm").rfind("wineserver", 0) != 0) continue;
            const std::string environment = ReadSmall(folder + L"\\environ");
            // Entries are NUL-separated; the prefix must match one whole.
            size_t at = 0;
            while (at < environment.size()) {
                const size_t end = environment.find('\0', at);
                const std::string item = environment.substr(at, end == std::string::npos ? end : end - at);
                if (item == wanted) return folder + L"\\stat";
                if (end == std::string::npos) break;
                at = end + 1;
            }
        } while (::FindNextFileW(search.get(), &entry));
        return {};
    }

    std::wstring stat_;
};

}  // namespace telora::bench
