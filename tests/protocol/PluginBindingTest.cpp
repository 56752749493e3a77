// Binding the plug-in that a "LIB:" command names, calling it, and releasing
// it, with the recording plug-in of this folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "host/core/WindowLink.h"
#include "host/link/SerialLink.h"
#include "host/protocol/HostCore.h"
#include "host/protocol/PluginHost.h"
#include "res/StringIds.h"
#include "tests/protocol/TestPluginApi.h"
#include "tests/support/TestBed.h"
#include "tools/process/ChildProcess.h"

namespace telora {
namespace {

using tests::kTestPluginFile;
using tests::MessageRecorder;
using tests::TestPluginControl;

const std::wstring kPluginName = L"PROTOCOLTESTPLUGIN.DLL";

// Looks the module up by file name in this process, so it also sees references that PluginHost did
// not take.
bool PluginLoaded() { return ::GetModuleHandleW(kTestPluginFile) != nullptr; }

class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        // A reference left by an earlier test would keep the module loaded and make every
        // PluginLoaded check here meaningless.
        ASSERT_FALSE(PluginLoaded()) << "an earlier test left the plug-in loaded";
        owner_.reset(::CreateWindowExW(0, L"STATIC", L"owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
        // Failure boxes are expected to be owned by owner_, which is why the window is attached
        // before any binding.
        window_.Attach(owner_.get());
    }
    void TearDown() override {
        // Releasing here and then checking that the module is gone proves each test left no
        // reference behind, even a test that stopped early on a failed ASSERT.
        plugin_.ReleasePlugin();
        EXPECT_FALSE(PluginLoaded());
    }

    std::vector<AppMessage> Boxes() const { return messages_.Messages(); }

    UniqueWindow owner_;
    WindowLink window_;
    // plugin_ is built from window_, which is declared, and so constructed, before it.
    PluginHost plugin_{window_};
    MessageRecorder messages_;
};

TEST_F(Binding, FailuresShowTheirMessageAndLeaveNothingBoundOrLoaded) {
    struct Case {
        std::wstring text;
        UINT message;
    } cases[] = {
        {L"LIB:" + kPluginName, IDS_PLUGIN_LOAD_FAILED},                 // no comma: no module name
        {L"LIB:," + std::wstring(L"ZEDU_TEST_ENTRY"), IDS_PLUGIN_LOAD_FAILED},
        {L"LIB:NOSUCHPLUGIN.DLL,ZEDU_TEST_ENTRY", IDS_PLUGIN_LOAD_FAILED},
        {L"LIB:" + kPluginName + L",", IDS_PLUGIN_EXPORT_MISSING},       // empty export name
        {L"LIB:" + kPluginName + L",ZEDU_TEST_ENTRY ", IDS_PLUGIN_EXPORT_MISSING},
        {L"LIB:" + kPluginName + L",ZEDU_TEST_ENTRY,X", IDS_PLUGIN_EXPORT_MISSING},
        // The handset's text arrives upper-cased: exports in lower or mixed case are never found.
        {L"LIB:" + kPluginName + L",ZEDU_LOWER_ENTRY", IDS_PLUGIN_EXPORT_MISSING},
        {L"LIB:" + kPluginName + L",ZEDU_MIXED_ENTRY", IDS_PLUGIN_EXPORT_MISSING},
        // One unit too long for the 1024-byte buffer; cut to fit it would name a real export.
        {L"LIB:" + kPluginName + L"," + tests::LongestExportName() + L"L", IDS_PLUGIN_EXPORT_MISSING},
    };
    for (const auto& c : cases) {
        // The trace shows at most 60 units, each narrowed to a char, so the case with the longest
        // export name stays readable.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.begin() + std::min<size_t>(c.text.size(), 60)));
        // Counting the boxes first lets each case check only the one box it adds.
        const size_t before = Boxes().size();
        EXPECT_EQ(plugin_.BindPlugin(c.text.c_str()), 0);

        const auto boxes = messages_.WaitForMessages(before + 1);
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_EQ(boxes.back().textId, c.message);
        EXPECT_EQ(boxes.back().captionId, static_cast<UINT>(IDS_APP_TITLE));
        EXPECT_EQ(boxes.back().owner, owner_.get());
        EXPECT_EQ(boxes.back().flags, static_cast<UINT>(MB_ICONEXCLAMATION | MB_OK));
        // After each failure nothing stays bound or loaded, so every case starts from the same
        // state.
        EXPECT_EQ(plugin_.module(), nullptr);
        EXPECT_EQ(plugin_.entry(), nullptr);
        EXPECT_FALSE(PluginLoaded());
    }
}

// A name resolves to a path only when it lands directly in the folder: a "..", that stays inside
// is accepted, and forward slashes become backslashes. Subfolders, other folders, UNC and device
// paths, drive-relative names, the folder itself and an empty name all give an empty string.
TEST(PluginPath, OnlyNamesThatResolveIntoTheProgramsFolderAreLoadable) {
    const std::wstring folder = L"C:\\Program Files\\Telora";
    struct Case {
        const wchar_t* name;
        const wchar_t* path;  // empty: refused
    } cases[] = {
        {L"TELORADLL.DLL", L"C:\\Program Files\\Telora\\TELORADLL.DLL"},
        {L"SUB\\..\\TELORADLL.DLL", L"C:\\Program Files\\Telora\\TELORADLL.DLL"},
        {L"C:\\PROGRAM FILES\\TELORA\\X.DLL", L"C:\\PROGRAM FILES\\TELORA\\X.DLL"},
        {L"C:/Program Files/Telora/x.dll", L"C:\\Program Files\\Telora\\x.dll"},
        {L"..\\TELORADLL.DLL", L""},
        {L"SUB\\TELORADLL.DLL", L""},
        {L"C:\\WINDOWS\\SYSTEM32\\KERNEL32.DLL", L""},
        {L"\\\\SERVER\\SHARE\\TELORADLL.DLL", L""},
        {L"//SERVER/SHARE/TELORADLL.DLL", L""},
        {L"\\\\?\\C:\\Program Files\\Telora\\X.DLL", L""},
        {L"D:TELORADLL.DLL", L""},
        {L"C:\\Program Files\\Telora", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PluginPathInFolder(c.name, folder), std::wstring(c.path))
            << std::string(c.name, c.name + std::wcslen(c.name));
    }
}

TEST_F(Binding, AModuleOutsideTheProgramsFolderIsRefusedEvenWhenItExists) {
    // The first exists and is even loaded already; the second climbs out of
    // the program's folder.
    wchar_t system[MAX_PATH] = {};
    // GetSystemDirectoryW returns 0 when it fails, which would leave no real outside path to try.
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring outside[] = {std::wstring(system) + L"\\KERNEL32.DLL,GETTICKCOUNT",
                                    L"..\\BIN\\..\\" + kPluginName + L",ZEDU_TEST_ENTRY"};
    for (const std::wstring& name : outside) {
        EXPECT_EQ(plugin_.BindPlugin((L"LIB:" + name).c_str()), 0);
        EXPECT_FALSE(plugin_.bound());
    }
    // A refused path shows the same message as a module that cannot be loaded.
    const auto boxes = messages_.WaitForMessages(2);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].textId, static_cast<UINT>(IDS_PLUGIN_LOAD_FAILED));
    EXPECT_EQ(boxes[1].textId, static_cast<UINT>(IDS_PLUGIN_LOAD_FAILED));

    // The same plug-in named by its full path in the program's folder binds.
    const std::wstring inFolder = ProgramFolder() + L"\\" + kPluginName;
    // TearDown releases this binding and checks that the module is unloaded.
    EXPECT_EQ(plugin_.BindPlugin((L"LIB:" + inFolder + L",ZEDU_TEST_ENTRY").c_str()), 1);
}

TEST_F(Binding, BindsTheNamedExportIncludingTheLongestNameThatFits) {
    for (const std::wstring& exportName : {std::wstring(L"ZEDU_TEST_ENTRY"), tests::LongestExportName()}) {
        ASSERT_EQ(plugin_.BindPlugin((L"LIB:" + kPluginName + L"," + exportName).c_str()), 1);
        EXPECT_TRUE(Boxes().empty());
        ASSERT_NE(plugin_.module(), nullptr);
        EXPECT_EQ(plugin_.module(), ::GetModuleHandleW(kTestPluginFile));
        // Both names, including the longest one, must lead to the same address as ZEDU_TEST_ENTRY.
        EXPECT_EQ(reinterpret_cast<void*>(plugin_.entry()),
                  reinterpret_cast<void*>(::GetProcAddress(plugin_.module(), "ZEDU_TEST_ENTRY")));

        TestPluginControl plugin;
        ASSERT_TRUE(plugin.Attach());
        plugin.SetResult(7);
        // The 30 bytes are "CURRENTWINDOW:" (14 units, 28 bytes) plus the two-byte NUL, and they
        // reach the plug-in unchanged as byteCount.
        EXPECT_EQ(plugin_.CallPlugin(L"CURRENTWINDOW:", 30), 7);
        EXPECT_EQ(plugin.Call(0).byteCount, 30);

        // Releasing inside the loop makes the second name bind from a process where the module is
        // unloaded.
        plugin_.ReleasePlugin();
        EXPECT_EQ(plugin_.module(), nullptr);
        EXPECT_EQ(plugin_.entry(), nullptr);
        EXPECT_FALSE(PluginLoaded());
    }
}

TEST_F(Binding, AModuleAlreadyLoadedStaysLoadedForItsOwnerAfterTheRelease) {
    // This extra reference is taken before binding, so ReleasePlugin drops only PluginHost's own
    // reference and the module stays until FreeLibrary.
    HMODULE ownReference = ::LoadLibraryW(kTestPluginFile);
    ASSERT_NE(ownReference, nullptr);

    ASSERT_EQ(plugin_.BindPlugin((L"LIB:" + kPluginName + L",ZEDU_TEST_ENTRY").c_str()), 1);
    EXPECT_EQ(plugin_.module(), ownReference);
    plugin_.ReleasePlugin();
    EXPECT_TRUE(PluginLoaded());

    ::FreeLibrary(ownReference);
    EXPECT_FALSE(PluginLoaded());
}

TEST_F(Binding, CallsWithoutAnEntryPointReachNothing) {
    // With nothing bound, a call returns 0 and the closing call reports that it did not go out.
    EXPECT_EQ(plugin_.CallPlugin(L"CURRENTWINDOW:", 30), 0);
    EXPECT_FALSE(plugin_.CallClosingNoPpt());
}

TEST_F(Binding, TheClosingNoPptNeverOverlapsAReaderCall) {
    ASSERT_EQ(plugin_.BindPlugin((L"LIB:" + kPluginName + L",ZEDU_TEST_ENTRY").c_str()), 1);
    TestPluginControl plugin;
    ASSERT_TRUE(plugin.Attach());

    // The 300 ms delay keeps the first call inside the plug-in while the closing call is made; the
    // poll below gives it up to 250 × 20 ms = 5 s to start.
    plugin.SetDelay(300);
    std::thread reader([&] { plugin_.CallPlugin(L"PPTFRAME,39", 24); });
    for (int i = 0; i < 250 && plugin.Inside() == 0; ++i) ::Sleep(20);
    ASSERT_EQ(plugin.Inside(), 1) << "the first call never started";
    EXPECT_TRUE(plugin_.CallClosingNoPpt());
    reader.join();

    ASSERT_EQ(plugin.CallCount(), 2);
    // MostInside of 1 shows the closing call waited for the reader's call to finish instead of
    // running alongside it.
    EXPECT_EQ(plugin.MostInside(), 1);
    EXPECT_STREQ(plugin.Call(0).text, L"PPTFRAME,39");
    EXPECT_STREQ(plugin.Call(1).text, L"<NOPPT>");
    // "<NOPPT>" is 7 units, so 14 bytes plus the two-byte NUL make 16.
    EXPECT_EQ(plugin.Call(1).byteCount, 16);
}

// The end of link traffic tells the plug-in to stop writing only while a
// slide-text channel stands, and the plug-in stays bound afterwards.
TEST(ClosingCall, GoesOnlyToAPluginWhoseChannelStands) {
    ASSERT_FALSE(PluginLoaded());
    SerialLink link;
    HostCore core{link};
    MessageRecorder messages;
    ASSERT_EQ(core.plugin.BindPlugin((L"LIB:" + kPluginName + L",ZEDU_TEST_ENTRY").c_str()), 1);
    TestPluginControl plugin;
    ASSERT_TRUE(plugin.Attach());

    core.EndLinkTraffic();
    EXPECT_EQ(plugin.CallCount(), 0) << "no channel, so no closing call";

    // OpenSlideTextChannel returns 1 once the channel stands, which is what makes the next
    // EndLinkTraffic send the closing call.
    ASSERT_EQ(core.slideText.OpenSlideTextChannel(), 1);
    core.EndLinkTraffic();
    ASSERT_EQ(plugin.CallCount(), 1);
    EXPECT_STREQ(plugin.Call(0).text, L"<NOPPT>");
    EXPECT_EQ(plugin.Call(0).byteCount, 16);
    // Ending the traffic also drops the channel's relay record, while the plug-in itself stays
    // bound.
    EXPECT_FALSE(core.slideText.relayRecorded());
    EXPECT_TRUE(core.plugin.bound());

    // ShutDown, unlike EndLinkTraffic, releases the plug-in and leaves the module unloaded.
    core.ShutDown();
    EXPECT_FALSE(core.plugin.bound());
    EXPECT_FALSE(PluginLoaded());
}

}  // namespace
}  // namespace telora
