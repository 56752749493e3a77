// What the installer tests look at on the machine: the installer and
// uninstaller runs, the program-files folders, registry values of either
// view, snapshots of the registry and of the disk, versions, shortcuts,
// processes and the modules loaded into one.
#pragma once

#include <windows.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace telora::tests {

// The build's files: the installer, the portable program files of each build
// and the settings file as the sources have it.
std::wstring InstallerPath();
std::wstring BuildBinFolder(bool x64);
std::vector<std::wstring> ProgramFileNames();
std::wstring DefaultSettingsPath();

// "C:\Program Files" for x64, "C:\Program Files (x86)" otherwise.
std::wstring ProgramFilesFolder(bool x64);
// Where the installer puts Telora for that build.
inline std::wstring InstallFolder(bool x64) { return ProgramFilesFolder(x64) + L"\\Telora"; }

// Runs the installer silently with the extra arguments; its exit code, -1 if
// it did not end within two minutes.
int RunInstallerSilently(const std::wstring& arguments = L"");

// The uninstall entry of Programs and Features, in the machine's (64-bit) view.
inline constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Telora";
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// view: KEY_WOW64_64KEY or KEY_WOW64_32KEY. Empty when the value is missing
// or of another type.
std::optional<std::wstring> RegistryText(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view);
std::optional<DWORD> RegistryNumber(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view);
bool RegistryKeyExists(HKEY root, const std::wstring& key, REGSAM view);

// Runs a command line as Programs and Features does (the uninstaller copies
// itself away and ends at once) and waits until it and every process it
// started have ended; false when some still run after timeoutMs.
bool RunUntilItsProcessesEnd(const std::wstring& commandLine, DWORD timeoutMs);
// Uninstalls Telora when the uninstall entry says it is installed.
void UninstallIfInstalled();

// Names (not paths) of the files directly in a folder.
std::set<std::wstring> FileNamesIn(const std::wstring& folder);
bool PathExists(const std::wstring& path);
bool SameContent(const std::wstring& a, const std::wstring& b);
// Bytes of the files directly in a folder.
ULONGLONG FolderBytes(const std::wstring& folder);

// "a.b.c" of a file's fixed version information; empty without one.
std::wstring FileVersionText(const std::wstring& path);
// The program a shortcut (.lnk) starts; empty when it cannot be read.
std::wstring ShortcutTarget(const std::wstring& shortcut);
// The Start menu's programs folder of all users.
std::wstring CommonProgramsFolder();
// Where an installed Telora keeps this user's settings: "Telora\host.xml" in
// the roaming application-data folder.
std::wstring UserSettingsFile();

// Every key and value name below the keys that an installer may touch (HKLM
// and HKCU Software, HKLM in both views), and every file and folder on the
// system drive outside the Windows and temporary folders: what a program
// added or left, side by side with an earlier snapshot.
struct MachineSnapshot {
    std::set<std::wstring> registry;
    std::set<std::wstring> files;
};
MachineSnapshot TakeMachineSnapshot();
// The entries of a that b lacks.
std::vector<std::wstring> Missing(const std::set<std::wstring>& a, const std::set<std::wstring>& b);

struct ProcessEntry {
    DWORD id;
    DWORD parent;
    std::wstring path;  // full path of its program; empty when unreadable
};
std::vector<ProcessEntry> RunningProcesses();
// Full paths of the modules loaded into a process.
std::vector<std::wstring> LoadedModules(DWORD processId);

bool SamePath(const std::wstring& a, const std::wstring& b);

}  // namespace telora::tests
