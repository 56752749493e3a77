// TeloraDll.dll loaded into a test process, as the host loads it: the module
// itself, its start-up and unload, and every command that needs windows but
// no PowerPoint. The test process plays PowerPoint's windows with windows of
// the same classes that record the keys they get.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "tests/plugin/PluginHarness.h"
#include "tests/support/TestBed.h"
#include "tools/pptstub/PptStubClient.h"

namespace telora::tests {
namespace {

// Upper bound for each wait on a window, an event or a launched program; PumpUntil returns as soon
// as its condition holds, so the bound is only reached when a test fails.
constexpr DWORD kWaitMs = 5000;

// Returns at once: with a zero timeout the wait yields WAIT_OBJECT_0 only if the event is
// signalled at the moment of the call.
bool IsSignalled(HANDLE event) { return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Opens an existing event by name and never creates one, so an empty handle means that no process
// has the event open; the rights asked for cover ResetEvent as well as waiting.
UniqueHandle OpenNamedEvent(const wchar_t* name) {
    return UniqueHandle(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name));
}

// Loads the default plug-in module for each test and starts from an empty record, because
// RecordedEvents() is one list shared by every recording window in the process.
class PluginModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin_.loaded());
        // The record outlives each test, so clearing it keeps an earlier test's messages out of
        // this test's comparisons.
        RecordedEvents().clear();
    }
    LoadedPlugin plugin_;
};

TEST_F(PluginModule, ExportsOnlyTheEntryPointAtOrdinalOneAndKeepsTheHookHandlesInMydata) {
    // The module handle is the base of the mapped image, so the PE headers can be walked in
    // memory: the DOS header, then the NT headers at e_lfanew.
    const auto* base = reinterpret_cast<const BYTE*>(plugin_.module());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);

    const auto& exportEntry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Every address in the export directory is an RVA, so each is added to the image base before
    // it is read.
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exportEntry.VirtualAddress);
    // One function and one name: any further export, named or by ordinal only, would raise one of
    // the two counts.
    ASSERT_EQ(exports->NumberOfFunctions, 1u);
    ASSERT_EQ(exports->NumberOfNames, 1u);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* nameOrdinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + names[0]), "ZEDU_DIVERIZERAZEVAZ");
    // The name's entry in AddressOfNameOrdinals indexes the function table; adding Base gives the
    // ordinal a caller sees, which must be 1.
    EXPECT_EQ(exports->Base + nameOrdinals[0], 1u);

    // Section names fill eight bytes and lack a terminator when all eight are used, hence strncmp
    // limited to IMAGE_SIZEOF_SHORT_NAME; if several sections matched, the last one would be kept.
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    const IMAGE_SECTION_HEADER* mydata = nullptr;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (std::strncmp(reinterpret_cast<const char*>(section->Name), "mydata", IMAGE_SIZEOF_SHORT_NAME) == 0) mydata = section;
    }
    ASSERT_NE(mydata, nullptr);
    // Two hook handles and the module handle: 12 bytes on 32-bit x86, 24 on x86_64.
    EXPECT_EQ(mydata->Misc.VirtualSize, 3 * sizeof(void*));
    EXPECT_EQ(mydata->Characteristics & (IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE), DWORD(IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE));
    // Without IMAGE_SCN_MEM_SHARED, each process that loads the module gets its own copy of the
    // section, so handles stored in one process are not seen in another.
    EXPECT_EQ(mydata->Characteristics & IMAGE_SCN_MEM_SHARED, 0u);
}

TEST_F(PluginModule, LoadingOpensTheCaptureEventsUnsignalledAndUnloadingClosesThem) {
    // Opening the events by name succeeds only while some process holds them, so the test sees
    // whether the load created them.
    for (const wchar_t* name : {L"PPTCAPTURE", L"PPTOPENED"}) {
        UniqueHandle event = OpenNamedEvent(name);
        ASSERT_TRUE(event) << "event missing after load";
        EXPECT_FALSE(IsSignalled(event.get()));
    }
    // After Unload no handle to either event is left, so OpenEventW fails for both names.
    plugin_.Unload();
    for (const wchar_t* name : {L"PPTCAPTURE", L"PPTOPENED"}) {
        EXPECT_FALSE(OpenNamedEvent(name)) << "event still open after unload";
    }
}

TEST_F(PluginModule, WindowQueryAnswersWhetherTheWindowExistsAndWakesTheCaptureWhenItDoes) {
    const UniqueHandle captureEvent = OpenNamedEvent(L"PPTCAPTURE");
    const UniqueHandle openedEvent = OpenNamedEvent(L"PPTOPENED");
    ASSERT_TRUE(captureEvent && openedEvent);
    // The window must exist for the query to find it; it is destroyed when target leaves scope at
    // the end of the test.
    RecordingWindow target(L"TELORAQUERYTARGET");
    ASSERT_TRUE(target.handle());

    // The cases show that the class after the colon is matched without regard to case, that text
    // from a ';' on is ignored, and that an empty class, or one that begins with ';', finds
    // nothing.
    struct Case {
        const wchar_t* text;
        bool zeroLength;
        int expected;
    } cases[] = {
        {L"CURRENTWINDOW:TELORAQUERYTARGET", false, 1},
        {L"CURRENTWINDOW:TELORAQUERYTARGET;X", false, 1},
        {L"currentwindow:teloraquerytarget", false, 1},
        {L"CURRENTWINDOW:TELORAQUERYTARGET", true, 0},
        {L"CURRENTWINDOW:NOSUCHCLASS", false, 0},
        {L"CURRENTWINDOW:;TELORAQUERYTARGET", false, 0},
        {L"CURRENTWINDOW:", false, 0},
        // No PowerPoint frame at all: no answer from automation is even asked for.
        {L"CURRENTWINDOW:PP11FRAMECLASS", false, 0},
    };
    for (const auto& c : cases) {
        // The trace names the text and marks the zero-length case, since the same text appears in
        // two cases.
        SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(std::wstring(c.text)) << (c.zeroLength ? " length 0" : ""));
        ::ResetEvent(captureEvent.get());
        ::ResetEvent(openedEvent.get());
        // A length of zero counts as no text at all: the answer is 0 although the characters are
        // there.
        const int result = c.zeroLength ? plugin_.CallWithLength(c.text, 0) : plugin_.Call(c.text);
        EXPECT_EQ(result, c.expected);
        // Both events were reset just before the call, so each answer of 0 must leave both
        // unsignalled, and only an answer of 1 signals them.
        EXPECT_EQ(IsSignalled(openedEvent.get()), c.expected == 1);
        EXPECT_EQ(IsSignalled(captureEvent.get()), c.expected == 1);
    }
}

// Builds the record a RecordingWindow makes of a key message, so that expected sequences read as
// pairs of press and release.
WindowEvent Down(const wchar_t* windowClass, WPARAM key) { return {windowClass, WM_KEYDOWN, key}; }
WindowEvent Up(const wchar_t* windowClass, WPARAM key) { return {windowClass, WM_KEYUP, key}; }

TEST_F(PluginModule, KeyCommandsFocusTheTargetAndPressTheKeysInOrder) {
    constexpr wchar_t kBystander[] = L"TELORABYSTANDER";
    // From the cases: for the frame alias PP11 is tried first, PP9 before PP12, PP12 before
    // PPTFrameClass, and a screenClass window takes the keys over the frame; a trailing '+' sends
    // no key, not even the first one.
    struct Case {
        const char* what;
        std::vector<const wchar_t*> windows;
        const wchar_t* text;
        int expected;
        std::vector<WindowEvent> events;
    } cases[] = {
        {"frame alias finds a version 12 frame", {L"PP12FRAMECLASS"}, L"PP11FRAMECLASS:0X27", 1,
         {Down(L"PP12FRAMECLASS", 0x27), Up(L"PP12FRAMECLASS", 0x27)}},
        {"version 9 is probed before version 12", {L"PP12FRAMECLASS", L"PP9FRAMECLASS"}, L"PP11FRAMECLASS:0X27", 1,
         {Down(L"PP9FRAMECLASS", 0x27), Up(L"PP9FRAMECLASS", 0x27)}},
        {"version 11 is probed first", {L"PP10FRAMECLASS", L"PP11FRAMECLASS"}, L"PP11FRAMECLASS:0X27", 1,
         {Down(L"PP11FRAMECLASS", 0x27), Up(L"PP11FRAMECLASS", 0x27)}},
        {"frame alias finds the frame of PowerPoint 2010 and later", {L"PPTFrameClass"}, L"PP11FRAMECLASS:0X27", 1,
         {Down(L"PPTFrameClass", 0x27), Up(L"PPTFrameClass", 0x27)}},
        {"version 12 is probed before PowerPoint 2010", {L"PPTFrameClass", L"PP12FRAMECLASS"}, L"PP11FRAMECLASS:0X27", 1,
         {Down(L"PP12FRAMECLASS", 0x27), Up(L"PP12FRAMECLASS", 0x27)}},
        {"a running show takes the frame's keys", {L"PP12FRAMECLASS", L"screenClass"}, L"PP11FRAMECLASS:0X22", 1,
         {Down(L"screenClass", 0x22), Up(L"screenClass", 0x22)}},
        {"combination pressed in order, released in reverse", {L"PP10FRAMECLASS"}, L"PP11FRAMECLASS:0X11+0X50", 1,
         {Down(L"PP10FRAMECLASS", 0x11), Down(L"PP10FRAMECLASS", 0x50), Up(L"PP10FRAMECLASS", 0x50),
          Up(L"PP10FRAMECLASS", 0x11)}},
        {"lower-case message", {L"PP10FRAMECLASS"}, L"pp11frameclass:0x27", 1,
         {Down(L"PP10FRAMECLASS", 0x27), Up(L"PP10FRAMECLASS", 0x27)}},
        {"any other named window", {L"TELORAKEYTARGET"}, L"TELORAKEYTARGET:0X41", 1,
         {Down(L"TELORAKEYTARGET", 0x41), Up(L"TELORAKEYTARGET", 0x41)}},
        {"OS leaves the focus where it is", {}, L"OS:0X27", 1, {Down(kBystander, 0x27), Up(kBystander, 0x27)}},
        {"unknown window class", {}, L"NOSUCHCLASS:0X27", 0, {}},
        {"no frame for the alias", {}, L"PP11FRAMECLASS:0X27", 0, {}},
        {"a token that names no key sends nothing", {L"PP10FRAMECLASS"}, L"PP11FRAMECLASS:0X11+", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Windows live for a single case; reserve covers the bystander plus each listed class, so
        // emplace_back never reallocates.
        std::vector<RecordingWindow> windows;
        windows.reserve(c.windows.size() + 1);
        // The bystander is created first and brought to the foreground, so it is the window that
        // receives the keys of an OS command.
        windows.emplace_back(kBystander);
        for (const wchar_t* windowClass : c.windows) windows.emplace_back(windowClass);
        ASSERT_TRUE(BringToForeground(windows.front().handle()));
        // Flushing before the record is cleared drops any key still on its way from the previous
        // case.
        ASSERT_TRUE(FlushKeyboardInput());
        RecordedEvents().clear();

        EXPECT_EQ(plugin_.Call(c.text), c.expected);
        // Waits until every key the plug-in sent has been delivered, so the comparison sees the
        // complete sequence.
        ASSERT_TRUE(FlushKeyboardInput());
        EXPECT_EQ(RecordedEvents(), c.events);
    }
}

TEST_F(PluginModule, ChannelStartOpensTheHostsObjectsAndHandsTheAreaToTheWriterAndStopReleasesThem) {
    // The test plays the host: it creates the mapping and both events by name before the start,
    // and the next test shows the start failing when they are missing.
    UniqueHandle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 32768, L"PPTTEXT"));
    const UniqueHandle writeEvent(::CreateEventW(nullptr, TRUE, FALSE, L"PPTEVENTWRITE"));
    const UniqueHandle readEvent(::CreateEventW(nullptr, TRUE, FALSE, L"PPTEVENTREAD"));
    ASSERT_TRUE(mapping && writeEvent && readEvent);

    // The started capture thread finds no PowerPoint and keeps asking until
    // the stop; the stand-in is unregistered so that it cannot be started
    // through COM.
    ASSERT_TRUE(pptstub::UnregisterStub());
    EXPECT_EQ(plugin_.Call(L"<PPT>"), 1);
    // A successful start leaves the write event signalled and the read event unsignalled.
    EXPECT_TRUE(IsSignalled(writeEvent.get()));
    EXPECT_FALSE(IsSignalled(readEvent.get()));

    // Once the test's own handle is closed, the mapping can still be opened only while the started
    // plug-in holds one; after the stop the name must be gone.
    mapping.reset();
    EXPECT_TRUE(UniqueHandle(::OpenFileMappingW(FILE_MAP_READ, FALSE, L"PPTTEXT"))) << "the plug-in holds no handle of its own";
    EXPECT_EQ(plugin_.Call(L"<NOPPT>"), 1);
    EXPECT_FALSE(UniqueHandle(::OpenFileMappingW(FILE_MAP_READ, FALSE, L"PPTTEXT"))) << "the stop kept the mapping open";
}

TEST_F(PluginModule, ChannelStartFailsWhenTheHostMadeNoChannel) {
    // With none of the host's objects present, the start answers 0.
    EXPECT_EQ(plugin_.Call(L"<PPT>"), 0);

    UniqueHandle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 32768, L"PPTTEXT"));
    ASSERT_TRUE(mapping);
    // The mapping alone is not enough: the events are missing, so this start fails too.
    EXPECT_EQ(plugin_.Call(L"X:<PPT>"), 0) << "events missing";
    mapping.reset();
    // The stop answers 1 even after a failed start, and once the test drops its own handle no
    // handle of the mapping is left.
    EXPECT_EQ(plugin_.Call(L"<NOPPT>"), 1);
    EXPECT_FALSE(UniqueHandle(::OpenFileMappingW(FILE_MAP_READ, FALSE, L"PPTTEXT")));
}

// Keys the plug-in sends to PowerPoint wake the capture itself: the hooks
// cannot, in a PowerPoint of the other bitness.
TEST_F(PluginModule, KeyCommandsSentToPowerPointWakeTheCapture) {
    const UniqueHandle captureEvent = OpenNamedEvent(L"PPTCAPTURE");
    ASSERT_TRUE(captureEvent);
    struct Case {
        const char* what;
        const wchar_t* window;  // brought to the foreground first
        const wchar_t* text;
        bool wakes;
    } cases[] = {
        {"frame alias", L"PP12FRAMECLASS", L"PP11FRAMECLASS:0X27", true},
        {"PowerPoint 2010's frame by name", L"PPTFrameClass", L"PPTFRAMECLASS:0X27", true},
        {"OS while the show has the focus", L"screenClass", L"OS:0X27", true},
        {"OS while another window has the focus", L"TELORAKEYTARGET", L"OS:0X27", false},
        {"another named window", L"TELORAKEYTARGET", L"TELORAKEYTARGET:0X41", false},
        {"no such window", L"PP12FRAMECLASS", L"NOSUCHCLASS:0X27", false},
    };
    // Each case gets a fresh window in front, which decides where an OS command lands; with
    // screenClass in front, an OS key counts as a key for the show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWindow window(c.window);
        ASSERT_TRUE(BringToForeground(window.handle()));
        ::ResetEvent(captureEvent.get());
        // The answer is not checked here; only whether the capture event was signalled matters.
        plugin_.Call(c.text);
        EXPECT_EQ(IsSignalled(captureEvent.get()), c.wakes);
        // Waits until the keys have been delivered, before this case's window is destroyed and the
        // next case begins.
        ASSERT_TRUE(FlushKeyboardInput());
    }
}

TEST_F(PluginModule, StopClosesTheShowFirstAndThenTheFrame) {
    // A stop with no frame remembered yet still answers 1.
    EXPECT_EQ(plugin_.Call(L"<NOPPT>"), 1) << "nothing to stop";

    struct Case {
        const wchar_t* frame;
        std::vector<const wchar_t*> laterFrames;  // probed after it: left alone
    } cases[] = {
        {L"PP10FRAMECLASS", {L"PP12FRAMECLASS", L"PPTFrameClass"}},
        {L"PPTFrameClass", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.frame)));
        RecordingWindow frame(c.frame);
        RecordingWindow show(L"screenClass");
        // The later frames are created but must get no WM_CLOSE, which shows that the stop closes
        // only the frame the alias found.
        std::vector<RecordingWindow> others(c.laterFrames.begin(), c.laterFrames.end());
        // A frame alias command makes the plug-in remember which frame it found.
        ASSERT_EQ(plugin_.Call(L"PP11FRAMECLASS:0X10"), 1);
        ASSERT_TRUE(FlushKeyboardInput());
        // The alias key's own messages are flushed and dropped, so only the closes remain in the
        // record.
        RecordedEvents().clear();

        EXPECT_EQ(plugin_.Call(L"<NOPPT>"), 1);
        // Posted, not sent: the windows see them once their thread takes its messages.
        EXPECT_TRUE(RecordedEvents().empty()) << "the stop waited for the windows";
        // Pumping delivers the posted closes; the record must then hold exactly the show's close
        // followed by the frame's.
        ASSERT_TRUE(PumpUntil([] { return RecordedEvents().size() >= 2; }, 5000));
        const std::vector<WindowEvent> closes = {{L"screenClass", WM_CLOSE, 0}, {c.frame, WM_CLOSE, 0}};
        EXPECT_EQ(RecordedEvents(), closes);
    }
}

TEST_F(PluginModule, LaunchStartsTheProgramWithTheQuotedArgumentThenRunsTheRemainder) {
    const UniqueHandle openedEvent = OpenNamedEvent(L"PPTOPENED");
    ASSERT_TRUE(openedEvent);
    struct Case {
        const wchar_t* text;
        int expected;
        // The title the launched window shows, which is the command line it was given.
        const wchar_t* parameters;
    } cases[] = {
        // The remainder is a command of its own; "<NOPPT>" always answers 1.
        {L"CALL:PLUGINTESTTARGET.EXE:C:\\MY TALK.PPT<<NOPPT>", 1, L"\"C:\\MY TALK.PPT\""},
        // Without "<" the argument is empty and the rest is a key command for
        // a window of class "CALL", which does not exist.
        {L"CALL:PLUGINTESTTARGET.EXE:C:\\A.TXT", 0, L"\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
        ::ResetEvent(openedEvent.get());
        EXPECT_EQ(plugin_.Call(c.text), c.expected);
        // The opened event is signalled by both launches, including the one whose remainder
        // answers 0.
        EXPECT_TRUE(IsSignalled(openedEvent.get()));

        HWND launched = nullptr;
        // The launched program titles its window with its command line, so the title shows the
        // argument exactly as it was passed.
        ASSERT_TRUE(PumpUntil([&] { return (launched = ::FindWindowW(L"TeloraTestTarget", nullptr)) != nullptr; }, kWaitMs));
        wchar_t title[256] = {};
        ::GetWindowTextW(launched, title, 256);
        EXPECT_EQ(std::wstring(title), c.parameters);
        ::PostMessageW(launched, WM_CLOSE, 0, 0);
        EXPECT_TRUE(PumpUntil([&] { return ::FindWindowW(L"TeloraTestTarget", nullptr) == nullptr; }, kWaitMs));
    }
}

}  // namespace
}  // namespace telora::tests
