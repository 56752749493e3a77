// The installer as a presenter's PC meets it: run silently in a Wine prefix
// of its own (tools/testbed/fresh-prefix.sh), it must put every file where it
// belongs, choose the build of the PowerPoint it finds, keep the settings on
// an upgrade (the installed Telora writes the user's apart), ask a running
// Telora to exit instead of killing it, and leave nothing behind when
// uninstalled.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "common/ProgramFolder.h"
#include "common/Utf8Text.h"
#include "host/ui/Activation.h"
#include "tests/install/InstallBed.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TeloraOverCable.h"
#include "tools/pptstub/PptStubClient.h"

namespace telora::tests {
namespace {

constexpr DWORD kTeloraExitMs = 15000;

std::set<std::wstring> ExpectedFolderContent() {
    std::set<std::wstring> names;
    for (const auto& name : ProgramFileNames()) names.insert(name);
    names.insert(L"host.xml");
    names.insert(L"Uninstall.exe");
    return names;
}

// The PowerPoint stand-in of one build, registered as "PowerPoint.Application"
// for as long as the object lives.
class RegisteredPowerPoint {
public:
    RegisteredPowerPoint() = default;
    ~RegisteredPowerPoint() { Unregister(); }
    RegisteredPowerPoint(const RegisteredPowerPoint&) = delete;
    RegisteredPowerPoint& operator=(const RegisteredPowerPoint&) = delete;

    bool Register(bool x64) {
        Unregister();
        program_ = BuildBinFolder(x64) + L"\\POWERPNT.exe";
        return pptstub::RegisterStub(pptstub::kDefaultFrameClass, program_);
    }
    void Unregister() {
        if (!program_.empty()) pptstub::UnregisterStub(program_);
        program_.clear();
    }

private:
    std::wstring program_;
};

// Whatever a test leaves installed goes before the next one starts.
struct UninstallAfterwards {
    ~UninstallAfterwards() { UninstallIfInstalled(); }
};

// The installed files: exactly the program files of one build, the default
// settings and the uninstaller.
void ExpectBuildInstalled(const std::wstring& folder, bool x64) {
    EXPECT_EQ(FileNamesIn(folder), ExpectedFolderContent()) << folder;
    for (const auto& name : ProgramFileNames()) {
        EXPECT_TRUE(SameContent(folder + L"\\" + name, BuildBinFolder(x64) + L"\\" + name))
            << ::testing::PrintToString(name) << " is not the " << (x64 ? "64" : "32") << "-bit build's";
    }
}

// What an install leaves on the machine, as far as a later test would notice:
// every test starts without any of it, so an uninstall that leaves something
// fails the test after it too.
std::vector<std::wstring> TracesOfAnInstall() {
    std::vector<std::wstring> traces;
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        if (RegistryKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey, view)) traces.push_back(kUninstallKey);
        if (RegistryText(HKEY_LOCAL_MACHINE, kRunKey, L"Telora", view)) traces.push_back(L"the Run entry");
    }
    for (const auto& path : {InstallFolder(false), InstallFolder(true), CommonProgramsFolder() + L"\\Telora.lnk"}) {
        if (PathExists(path)) traces.push_back(path);
    }
    return traces;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TracesOfAnInstall(), std::vector<std::wstring>{}); }

    RegisteredPowerPoint powerPoint;
    UninstallAfterwards cleanUp;
};

// The registered PowerPoint and where its build goes. Both stand-ins register
// in both registry views, as a machine may show a PowerPoint to clients of
// either bitness: only the registered program itself tells its bitness.
struct PowerPointCase {
    const char* name;
    bool registered;
    bool x64;
};

void PrintTo(const PowerPointCase& c, std::ostream* out) { *out << c.name; }

class InstallerChoice : public Installer, public ::testing::WithParamInterface<PowerPointCase> {};

TEST_P(InstallerChoice, InstallsTheBuildOfTheRegisteredPowerPointIntoItsProgramFiles) {
    const PowerPointCase& c = GetParam();
    if (c.registered) {
        ASSERT_TRUE(powerPoint.Register(c.x64));
    }

    ASSERT_EQ(RunInstallerSilently(), 0);

    ExpectBuildInstalled(InstallFolder(c.x64), c.x64);
    EXPECT_TRUE(SameContent(InstallFolder(c.x64) + L"\\host.xml", DefaultSettingsPath()));
    EXPECT_FALSE(PathExists(InstallFolder(!c.x64))) << "the other build's folder was made";
}

INSTANTIATE_TEST_SUITE_P(PowerPoints, InstallerChoice,
                         ::testing::Values(PowerPointCase{"NoPowerPoint", false, false},
                                           PowerPointCase{"PowerPoint32", true, false},
                                           PowerPointCase{"PowerPoint64", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Installer, RegistersItsUninstallerAndShortcutWithTheProgramsVersion) {
    ASSERT_EQ(RunInstallerSilently(), 0);
    const std::wstring folder = InstallFolder(false);
    const auto text = [](const wchar_t* name) {
        return RegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, name, KEY_WOW64_64KEY).value_or(L"<missing>");
    };

    // One version, from the program to its modules, the installer and the entry.
    const std::wstring version = FileVersionText(folder + L"\\Telora.exe");
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(FileVersionText(InstallerPath()), version);
    for (const auto& name : ProgramFileNames()) EXPECT_EQ(FileVersionText(folder + L"\\" + name), version) << name;
    EXPECT_EQ(text(L"DisplayVersion"), version);

    EXPECT_EQ(text(L"DisplayName"), L"Telora");
    EXPECT_EQ(text(L"Publisher"), L"Telora");
    EXPECT_TRUE(SamePath(text(L"InstallLocation"), folder)) << text(L"InstallLocation");
    EXPECT_EQ(text(L"UninstallString"), L"\"" + folder + L"\\Uninstall.exe\"");
    EXPECT_EQ(text(L"QuietUninstallString"), L"\"" + folder + L"\\Uninstall.exe\" /S");
    const auto kilobytes = RegistryNumber(HKEY_LOCAL_MACHINE, kUninstallKey, L"EstimatedSize", KEY_WOW64_64KEY);
    ASSERT_TRUE(kilobytes);
    const ULONGLONG bytes = FolderBytes(folder);
    EXPECT_GE(*kilobytes, bytes / 1024);
    EXPECT_LE(*kilobytes, bytes / 1024 + ExpectedFolderContent().size());
    // Programs and Features lists the entries of both views: one is enough.
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_32KEY));

    EXPECT_TRUE(SamePath(ShortcutTarget(CommonProgramsFolder() + L"\\Telora.lnk"), folder + L"\\Telora.exe"));
    // Starting with Windows is the user's choice, off unless asked for.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        EXPECT_FALSE(RegistryText(HKEY_LOCAL_MACHINE, kRunKey, L"Telora", view));
    }
}

// Wine's netsh takes advfirewall commands, keeps no rule and answers 0. For
// as long as it lives, our stand-in (NetshStandIn.exe) takes its place in
// the prefix's system folder, where the installer calls it by full path: it
// records each call's arguments and ends with the exit code given here.
class NetshStandIn {
public:
    explicit NetshStandIn(int exitCode) {
        wchar_t folder[MAX_PATH] = {};
        ::GetSystemDirectoryW(folder, MAX_PATH);
        netsh_ = std::wstring(folder) + L"\\netsh.exe";
        aside_ = netsh_ + L".wine";
        ::GetTempPathW(MAX_PATH, folder);
        log_ = std::wstring(folder) + L"telora-netsh.log";
        ::DeleteFileW(log_.c_str());
        placed_ = ::MoveFileExW(netsh_.c_str(), aside_.c_str(), MOVEFILE_REPLACE_EXISTING) &&
                  ::CopyFileW((ProgramFolder() + L"\\NetshStandIn.exe").c_str(), netsh_.c_str(), FALSE);
        // The installer, and netsh after it, inherit these.
        ::SetEnvironmentVariableW(L"TELORA_NETSH_LOG", log_.c_str());
        ::SetEnvironmentVariableW(L"TELORA_NETSH_EXIT", std::to_wstring(exitCode).c_str());
    }
    ~NetshStandIn() {
        ::SetEnvironmentVariableW(L"TELORA_NETSH_LOG", nullptr);
        ::SetEnvironmentVariableW(L"TELORA_NETSH_EXIT", nullptr);
        if (PathExists(aside_)) ::MoveFileExW(aside_.c_str(), netsh_.c_str(), MOVEFILE_REPLACE_EXISTING);
        ::DeleteFileW(log_.c_str());
    }
    NetshStandIn(const NetshStandIn&) = delete;
    NetshStandIn& operator=(const NetshStandIn&) = delete;

    bool placed() const { return placed_; }
    // The arguments of each call since the last look.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        const std::string text = FileText(log_);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            calls.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        ::DeleteFileW(log_.c_str());
        return calls;
    }

private:
    std::wstring netsh_;
    std::wstring aside_;
    std::wstring log_;
    bool placed_ = false;
};

// Phones reach Telora over the local network: the installer lets them in to
// the installed program on private networks, once, however often it runs;
// the uninstaller takes the rule away. A netsh that fails (a firewall service
// that is stopped) fails nothing.
TEST_F(Installer, AddsTheFirewallRuleForPhonesAndTheUninstallerRemovesIt) {
    const std::string rule = "name=\"Telora\" program=\"" + EncodeUtf8(InstallFolder(false) + L"\\Telora.exe") + "\"";
    const std::string remove = "advfirewall firewall delete rule " + rule;
    const std::string add = "advfirewall firewall add rule " + rule + " dir=in action=allow profile=private protocol=TCP";
    const struct {
        const char* name;
        int netshExit;
    } cases[] = {{"netsh succeeds", 0}, {"netsh fails", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetshStandIn netsh(c.netshExit);
        ASSERT_TRUE(netsh.placed());
        ASSERT_EQ(RunInstallerSilently(), 0);
        EXPECT_TRUE(PathExists(InstallFolder(false) + L"\\Telora.exe"));
        EXPECT_EQ(netsh.TakeCalls(), (std::vector<std::string>{remove, add}));
        // Again, in place: the rule is made afresh, not doubled.
        ASSERT_EQ(RunInstallerSilently(), 0);
        EXPECT_EQ(netsh.TakeCalls(), (std::vector<std::string>{remove, add}));

        UninstallIfInstalled();
        EXPECT_FALSE(PathExists(InstallFolder(false)));
        EXPECT_EQ(netsh.TakeCalls(), std::vector<std::string>{remove});
    }
}

// A Telora whose main dialog never answers: the installer must wait for it a
// while and then give up without touching anything, and certainly without
// ending it (it is this test's own process).
TEST_F(Installer, GivesUpOnARunningTeloraThatDoesNotExitAndChangesNothing) {
    const UniqueWindow stuck(::CreateWindowExW(0, L"#32770", L"Telora", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                               nullptr, nullptr));
    ASSERT_TRUE(stuck);
    ASSERT_TRUE(::SetPropW(stuck.get(), kProgramDialogProperty, reinterpret_cast<HANDLE>(1)));

    const ULONGLONG start = ::GetTickCount64();
    // This thread serves no messages meanwhile: the WM_CLOSE stays unread.
    const int exitCode = RunInstallerSilently();
    const ULONGLONG waited = ::GetTickCount64() - start;

    EXPECT_NE(exitCode, 0);
    EXPECT_GE(waited, 10000u) << "the installer did not wait for the running copy";
    EXPECT_FALSE(PathExists(InstallFolder(false)));
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY));
}

// The user's settings are the user's: no uninstall removes them, so the test
// whose Telora wrote them does.
struct RemoveUserSettingsAfterwards {
    ~RemoveUserSettingsAfterwards() {
        const std::wstring file = UserSettingsFile();
        ::DeleteFileW(file.c_str());
        ::RemoveDirectoryW(file.substr(0, file.find_last_of(L'\\')).c_str());
    }
};

TEST_F(Installer, UninstallRemovesEverythingItMadeAndLeavesNothingRunning) {
    // Telora writes the user's settings when the phone remote had to move
    // off its usual port (another program holds it): they stay, by design.
    RemoveUserSettingsAfterwards removeUserSettings;
    // The shell writes where its folders are on first use; let it do that now.
    ASSERT_FALSE(CommonProgramsFolder().empty());
    const MachineSnapshot before = TakeMachineSnapshot();

    ASSERT_EQ(RunInstallerSilently(L"/AUTOSTART"), 0);
    const std::wstring folder = InstallFolder(false);
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kRunKey, L"Telora", KEY_WOW64_64KEY).value_or(L""),
              L"\"" + folder + L"\\Telora.exe\"");
    // Telora as the user runs it, from the Start menu: in the tray, one copy.
    handset::TeloraProcess telora;
    ASSERT_TRUE(telora.Start(folder + L"\\Telora.exe", L""));
    ASSERT_NE(telora.WaitForWindow(20000), nullptr);

    const auto quiet = RegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString", KEY_WOW64_64KEY);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(RunUntilItsProcessesEnd(*quiet, 60000)) << "the uninstaller still runs";

    DWORD exitCode = 1;
    EXPECT_TRUE(telora.WaitForExit(0, &exitCode)) << "Telora still runs";
    EXPECT_EQ(exitCode, 0u) << "Telora did not end through its exit sequence";
    for (const auto& process : RunningProcesses()) {
        EXPECT_FALSE(SamePath(process.path.substr(0, folder.size()), folder))
            << "still running: " << ::testing::PrintToString(process.path);
    }
    const MachineSnapshot after = TakeMachineSnapshot();
    EXPECT_EQ(Missing(after.registry, before.registry), std::vector<std::wstring>{}) << "registry entries left";
    std::vector<std::wstring> left = Missing(after.files, before.files);
    const std::wstring userFile = UserSettingsFile();
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&](const std::wstring& path) {
                                  return SamePath(path, userFile) ||
                                         SamePath(path, userFile.substr(0, userFile.find_last_of(L'\\')));
                              }),
               left.end());
    EXPECT_EQ(left, std::vector<std::wstring>{}) << "files left";
    EXPECT_EQ(Missing(before.files, after.files), std::vector<std::wstring>{}) << "files removed that were there";
}

// The installed program with a handset on a cable.
class InstalledTelora : public TeloraOverCable {
protected:
    void SetUp() override {
        ASSERT_EQ(TracesOfAnInstall(), std::vector<std::wstring>{});
        // Modules must come from the install folder, not from here.
        ASSERT_TRUE(::SetCurrentDirectoryW(L"C:\\"));
    }

    // The handset's window query, answered by the host (or its plug-in).
    void ExpectWindowQueryAnswered() {
        ASSERT_TRUE(handset.SendCommand(L"CURRENTWINDOW:"));
        EXPECT_EQ(Described(handset.CollectUntilQuiet(kAnswerQuietMs, kAnswerLimitMs)),
                  std::vector<std::wstring>{L"CURRENTWINDOW:FALSE"});
    }

    // After TearDown, which has closed Telora.
    RemoveUserSettingsAfterwards removeUserSettings;
    UninstallAfterwards cleanUp;
    RegisteredPowerPoint powerPoint;
};

std::vector<std::wstring> TeloraModules(DWORD processId) {
    std::vector<std::wstring> ours;
    for (const auto& path : LoadedModules(processId)) {
        const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
        if (::_wcsnicmp(name.c_str(), L"Telora", 6) == 0) ours.push_back(path);
    }
    return ours;
}

TEST_F(InstalledTelora, AnswersAHandsetWithThePlugInAndLanguageModuleOfItsFolder) {
    ASSERT_EQ(RunInstallerSilently(), 0);
    const std::wstring folder = InstallFolder(false);
    program = folder + L"\\Telora.exe";
    StartTelora();
    ExpectWindowQueryAnswered();
    ASSERT_TRUE(handset.SendCommand(L"LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ"));
    ::Sleep(kAnswerQuietMs);
    ExpectWindowQueryAnswered();

    // The language module is mapped as data and shows in no module list; it
    // is taken from the program's folder by its full path, and the dialog's
    // title, one of its strings, said it was found.
    const std::vector<std::wstring> modules = TeloraModules(telora.id());
    EXPECT_EQ(modules.size(), 2u) << ::testing::PrintToString(modules);
    for (const wchar_t* name : {L"Telora.exe", L"TeloraDll.dll"}) {
        EXPECT_TRUE(std::any_of(modules.begin(), modules.end(),
                                [&](const std::wstring& path) { return SamePath(path, folder + L"\\" + name); }))
            << ::testing::PrintToString(name) << " not loaded from the install folder: "
            << ::testing::PrintToString(modules);
    }
}

// An upgrade while Telora runs linked to a handset, from the folder of the
// first install; the second run finds the same PowerPoint, or a 64-bit one
// that came meanwhile and moves Telora to the 64-bit build and folder.
struct UpgradeCase {
    const char* name;
    bool powerPoint64Later;
};

void PrintTo(const UpgradeCase& c, std::ostream* out) { *out << c.name; }

class Upgrade : public InstalledTelora, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(Upgrade, KeepsTheSettingsWritesTheUsersApartAndAsksTheRunningTeloraToExitFirst) {
    const std::wstring userFile = UserSettingsFile();
    ASSERT_FALSE(PathExists(userFile)) << "left by an earlier test";
    ASSERT_EQ(RunInstallerSilently(), 0);
    const std::wstring first = InstallFolder(false);
    // Defaults an administrator edited (or an earlier version wrote there).
    const std::string edited =
        "<?xml version=\"1.0\"?>\n<!-- mine -->\n<host ReadPort=\"3\" WritePort=\"kept as it is\"/>\n";
    {
        UniqueHandle file(::CreateFileW((first + L"\\host.xml").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                        nullptr));
        DWORD written = 0;
        ASSERT_TRUE(file && ::WriteFile(file.get(), edited.data(), static_cast<DWORD>(edited.size()), &written, nullptr));
    }
    program = first + L"\\Telora.exe";
    StartTelora();
    ExpectWindowQueryAnswered();
    // The installed copy cannot count on writing its folder: the link's port
    // goes to the user's own file, made from the folder's.
    std::string settings;
    const std::string linkPort = "ReadPort=\"" + std::to_string(cable.b) + "\"";
    for (int i = 0; i < 50 && settings.find(linkPort) == std::string::npos; ++i, ::Sleep(100)) {
        settings = FileText(userFile);
    }
    ASSERT_NE(settings.find(linkPort), std::string::npos) << settings;
    ASSERT_NE(settings.find("kept as it is"), std::string::npos) << settings;
    ASSERT_NE(settings.find("<!-- mine -->"), std::string::npos) << settings;
    EXPECT_EQ(FileText(first + L"\\host.xml"), edited) << "the program folder's file was written";

    const bool x64 = GetParam().powerPoint64Later;
    if (x64) {
        ASSERT_TRUE(powerPoint.Register(true));
    }
    ASSERT_EQ(RunInstallerSilently(), 0);

    DWORD exitCode = 1;
    EXPECT_TRUE(telora.WaitForExit(0, &exitCode)) << "the installer went on while Telora still ran";
    EXPECT_EQ(exitCode, 0u) << "Telora did not end through its exit sequence";
    const std::wstring second = InstallFolder(x64);
    EXPECT_EQ(FileText(second + L"\\host.xml"), edited);
    EXPECT_EQ(FileText(userFile), settings);
    ExpectBuildInstalled(second, x64);
    EXPECT_TRUE(SamePath(RegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation", KEY_WOW64_64KEY)
                             .value_or(L""),
                         second));
    if (x64) {
        EXPECT_FALSE(PathExists(first)) << "the 32-bit install was left";
    }
}

INSTANTIATE_TEST_SUITE_P(Upgrades, Upgrade,
                         ::testing::Values(UpgradeCase{"SameBuildInPlace", false},
                                           UpgradeCase{"PowerPointNow64Bit", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telora::tests
