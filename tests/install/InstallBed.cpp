/*
 * Supports install tests: it locates the installer and build outputs, runs the installer silently,
 * reads registry values, and inspects files, shortcuts, processes and loaded modules.
 * TakeMachineSnapshot records every key and value name under the machine's and user's Software
 * trees and every path on the system drive, so a test can compare two snapshots with Missing to
 * see what an install or uninstall added or left behind. RunUntilItsProcessesEnd waits for a
 * command and for every process descended from it, because an uninstaller's children may keep
 * working after it ends. Registry, find, process and snapshot handles are held in Unique owners
 * that close them on scope exit.
 */
#include "tests/install/InstallBed.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <functional>

#include "common/Handles.h"
#include "tests/support/ScratchFolder.h"
#include "tools/process/ChildProcess.h"

namespace telora::tests {
namespace {

// Splits on '|' and drops empty items, so "a||b|" gives {"a", "b"}. Because a missing bar is
// clamped to the text's end, the last item is kept even without a bar after it. The loop stops
// once start passes size.
std::vector<std::wstring> SplitList(const std::wstring& list) {
    std::vector<std::wstring> items;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(L'|', start), list.size());
        if (end > start) items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// When the value is too long, GetEnvironmentVariableW returns the size it needs, which is at least
// MAX_PATH. Such a value and a missing one (0) both give an empty text.
std::wstring EnvironmentText(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// Gives an empty owner on any failure, which callers test with !opened.
UniqueRegKey OpenKey(HKEY root, const std::wstring& key, REGSAM access) {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, access, &raw) != ERROR_SUCCESS) return UniqueRegKey();
    return UniqueRegKey(raw);
}

// Adds "prefix\name" for the key and each of its values, then its subkeys.
void AddRegistryTree(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& prefix,
                     std::set<std::wstring>& entries) {
    // A key that cannot be opened adds nothing, not even its own prefix.
    const UniqueRegKey opened = OpenKey(root, key, KEY_READ | view);
    if (!opened) return;
    entries.insert(prefix);
    wchar_t name[16384];
    for (DWORD i = 0;; ++i) {
        // Each enumeration call overwrites length with the name's size, so it is reset to the
        // buffer's capacity before every call.
        DWORD length = static_cast<DWORD>(std::size(name));
        if (::RegEnumValueW(opened.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        entries.insert(prefix + L" : " + std::wstring(name, length));
    }
    // Subkey names are gathered first, so this key's enumeration is finished before any deeper key
    // is opened.
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD length = static_cast<DWORD>(std::size(name));
        if (::RegEnumKeyExW(opened.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name, length);
    }
    for (const auto& subkey : subkeys) {
        AddRegistryTree(root, key + L"\\" + subkey, view, prefix + L"\\" + subkey, entries);
    }
}

// Calls visit for each entry of folder except "." and "..".
void ForEachEntry(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit) {
    WIN32_FIND_DATAW found;
    // If the folder is missing or unreadable, the search handle is empty and nothing is visited.
    const UniqueFind search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") visit(found);
    } while (::FindNextFileW(search.get(), &found));
}

bool IsFolder(const WIN32_FIND_DATAW& found) { return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Every file and folder below folder, except the folders skip names.
void AddFileTree(const std::wstring& folder, const std::set<std::wstring>& skip, std::set<std::wstring>& entries) {
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& found) {
        const std::wstring path = folder + L"\\" + found.cFileName;
        // The skip names must already be lower-case. A skipped folder is neither listed nor
        // walked.
        if (skip.count(Lower(path))) return;
        entries.insert(path);
        // Junctions lead to folders that are listed under their own names.
        if (IsFolder(found) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) AddFileTree(path, skip, entries);
    });
}

// Turns GetTempPathW's "C:\Temp\" into "C:\Temp", the spelling AddFileTree builds, so the skip
// entry can match it.
std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

// Without "..", with backslashes only: FileText reads through "\\?\\", which
// takes a path literally.
std::wstring FullPath(const std::wstring& path) {
    wchar_t full[MAX_PATH * 2] = {};
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    // If the call fails or the result would not fit, the path is returned as given.
    return length > 0 && length < std::size(full) ? std::wstring(full, length) : path;
}

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    return SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? std::wstring(path)
                                                                                            : std::wstring();
}

std::wstring ProcessPath(DWORD id) {
    // A process that cannot be opened, for example one that has already ended, gives an empty
    // path.
    const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process) return {};
    wchar_t path[MAX_PATH * 2] = {};
    DWORD length = static_cast<DWORD>(std::size(path));
    return ::QueryFullProcessImageNameW(process.get(), 0, path, &length) ? std::wstring(path, length) : std::wstring();
}

}  // namespace

std::wstring InstallerPath() { return FullPath(ProgramFolder() + L"\\..\\" TELORA_INSTALLER_NAME); }

std::wstring BuildBinFolder(bool x64) {
    return x64 ? FullPath(ProgramFolder() + L"\\" TELORA_OTHER_BITNESS_BIN) : ProgramFolder();
}

std::vector<std::wstring> ProgramFileNames() { return SplitList(TELORA_PROGRAM_FILES); }

std::wstring DefaultSettingsPath() { return FullPath(TELORA_DEFAULT_SETTINGS); }

std::wstring ProgramFilesFolder(bool x64) {
    // A 32-bit program sees the 64-bit folder only under this name.
    return EnvironmentText(x64 ? L"ProgramW6432" : L"ProgramFiles(x86)");
}

int RunInstallerSilently(const std::wstring& arguments) {
    // /S runs the installer silently. The run is given up to 120000 ms, that is two minutes.
    return RunToEnd(L"\"" + InstallerPath() + L"\" /S " + arguments, 120000);
}

std::optional<std::wstring> RegistryText(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view) {
    const UniqueRegKey opened = OpenKey(root, key, KEY_QUERY_VALUE | view);
    if (!opened) return std::nullopt;
    wchar_t value[2048] = {};
    // One unit is held back and the buffer starts zeroed, so the text read back always ends in a
    // NUL. The wstring then stops at that NUL.
    DWORD size = sizeof value - sizeof(wchar_t);
    if (::RegGetValueW(opened.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

std::optional<DWORD> RegistryNumber(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view) {
    const UniqueRegKey opened = OpenKey(root, key, KEY_QUERY_VALUE | view);
    if (!opened) return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegGetValueW(opened.get(), nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool RegistryKeyExists(HKEY root, const std::wstring& key, REGSAM view) {
    return static_cast<bool>(OpenKey(root, key, KEY_QUERY_VALUE | view));
}

bool RunUntilItsProcessesEnd(const std::wstring& commandLine, DWORD timeoutMs) {
    ChildProcess started;
    if (!started.Start(commandLine)) return false;
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    // The started process's id seeds the family. A process joins it when its parent is already a
    // member.
    std::set<DWORD> family{started.id()};
    for (;;) {
        // The started process is tracked through its own handle. Every other member is checked in
        // the snapshot below.
        bool anyRuns = started.running();
        const auto processes = RunningProcesses();
        // A process whose parent belongs to the family joins it, even after
        // the parent has ended.
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& process : processes) {
                if (family.count(process.parent) && family.insert(process.id).second) grew = true;
            }
        }
        for (const auto& process : processes) {
            if (process.id != started.id() && family.count(process.id)) anyRuns = true;
        }
        if (!anyRuns) return true;
        // At the deadline, false is returned and the running processes are left alone.
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(100);
    }
}

void UninstallIfInstalled() {
    // The 64-bit view is read. When nothing is installed the value is missing and nothing runs.
    // Whether the wait finished is not checked.
    if (const auto quiet = RegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString", KEY_WOW64_64KEY)) {
        RunUntilItsProcessesEnd(*quiet, 60000);
    }
}

std::set<std::wstring> FileNamesIn(const std::wstring& folder) {
    std::set<std::wstring> names;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& found) {
        // Only files directly in the folder are listed, not subfolders or their contents.
        if (!IsFolder(found)) names.insert(found.cFileName);
    });
    return names;
}

bool PathExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool SameContent(const std::wstring& a, const std::wstring& b) {
    const std::string first = FileText(a);
    // An empty or unreadable first file counts as different, so two missing files are never "the
    // same".
    return !first.empty() && first == FileText(b);
}

ULONGLONG FolderBytes(const std::wstring& folder) {
    ULONGLONG bytes = 0;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& found) {
        // The high and low 32-bit halves are joined into one size. Only files at the top level are
        // counted.
        if (!IsFolder(found)) bytes += (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    });
    return bytes;
}

std::wstring FileVersionText(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info) return {};
    // Gives major.minor.build and drops the fourth part. For example, MS 0x00010002 and LS
    // 0x00030004 give "1.2.3".
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
           L"." + std::to_wstring(HIWORD(info->dwFileVersionLS));
}

std::wstring ShortcutTarget(const std::wstring& shortcut) {
    // CoUninitialize runs only when this call succeeded, which includes S_FALSE when COM was
    // already initialised, so each successful call is balanced.
    const bool initialised = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    std::wstring target;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t path[MAX_PATH] = {};
            if (SUCCEEDED(file->Load(shortcut.c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) {
                target = path;
            }
            file->Release();
        }
        link->Release();
    }
    if (initialised) ::CoUninitialize();
    return target;
}

std::wstring CommonProgramsFolder() { return KnownFolder(CSIDL_COMMON_PROGRAMS); }

std::wstring UserSettingsFile() { return KnownFolder(CSIDL_APPDATA) + L"\\Telora\\host.xml"; }

MachineSnapshot TakeMachineSnapshot() {
    MachineSnapshot snapshot;
    AddRegistryTree(HKEY_LOCAL_MACHINE, L"Software", KEY_WOW64_64KEY, L"HKLM64\\Software", snapshot.registry);
    AddRegistryTree(HKEY_LOCAL_MACHINE, L"Software", KEY_WOW64_32KEY, L"HKLM32\\Software", snapshot.registry);
    AddRegistryTree(HKEY_CURRENT_USER, L"Software", 0, L"HKCU\\Software", snapshot.registry);
    // Wine's own state of the session (mouse, desktop), not the machine's.
    for (auto entry = snapshot.registry.lower_bound(L"HKCU\\Software\\Wine");
         entry != snapshot.registry.end() && entry->rfind(L"HKCU\\Software\\Wine", 0) == 0;) {
        // The set is sorted, so every entry that starts with the Wine prefix lies after
        // lower_bound in one run. Erasing stops at the first entry without it.
        entry = snapshot.registry.erase(entry);
    }

    const std::wstring windows = KnownFolder(CSIDL_WINDOWS);
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // Lower-cased to match AddFileTree's comparison.
    const std::set<std::wstring> skip{Lower(windows), Lower(WithoutTrailingBackslash(temp))};
    // The first two characters of the Windows folder are its drive, such as "C:", so the whole
    // system drive is walked.
    AddFileTree(windows.substr(0, 2), skip, snapshot.files);
    return snapshot;
}

// Lists the entries of a that are not in b. For example, Missing(after, before) gives what
// appeared. Both sets are sorted, as set_difference requires.
std::vector<std::wstring> Missing(const std::set<std::wstring>& a, const std::set<std::wstring>& b) {
    std::vector<std::wstring> missing;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(missing));
    return missing;
}

std::vector<ProcessEntry> RunningProcesses() {
    std::vector<ProcessEntry> processes;
    const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID, ProcessPath(entry.th32ProcessID)});
    }
    return processes;
}

std::vector<std::wstring> LoadedModules(DWORD processId) {
    std::vector<std::wstring> modules;
    // TH32CS_SNAPMODULE32 adds the 32-bit modules of a 32-bit process running on 64-bit Windows.
    // An empty list means the snapshot failed.
    const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
    if (!snapshot) return modules;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Module32FirstW(snapshot.get(), &entry); more; more = ::Module32NextW(snapshot.get(), &entry)) {
        modules.emplace_back(entry.szExePath);
    }
    return modules;
}

// The comparison ignores case only. Separators and ".." are compared as written.
bool SamePath(const std::wstring& a, const std::wstring& b) { return ::_wcsicmp(a.c_str(), b.c_str()) == 0; }

}  // namespace telora::tests
