// The stand-in as an automation server: registered as "Powerpoint.Application",
// started by COM, answering exactly PowerPoint's members and raising its errors.
#include <gtest/gtest.h>
#include <ole2.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/PptStubTestSupport.h"
#include "tools/pptstub/SlidePicture.h"

namespace telora::pptstub {
namespace {

using namespace telora::pptstub::testing;

// PowerPoint's dispatch identifiers, named by member.
enum : DISPID {
    kWindows = 2002,
    kActivePresentation = 2005,
    kItem = 0,
    kWindowView = 2004,
    kEditGotoSlide = 2007,
    kViewSlide = 2006,
    kName = 2025,
    kSlides = 2011,
    kSlideShowWindow = 2047,
    kShowView = 2003,
    kShowGotoSlide = 2021,
    kCurrentShowPosition = 2027,
    kCount = 11,
    kSlideIndex = 2018,
    kShapes = 2003,
    kNotesPage = 2022,
    kTitle = 2006,
    kTextFrame = 121,
    kTextRange = 2004,
    kText = 0,
};

// Three slides: slide 1 has a title and two notes lines, slide 2 has notes but no title
// placeholder, and slide 3 has a title and the `no-notes-shape` line. The error tests rely on the
// last line: slide 3's notes page has no second shape.
constexpr char kTalk[] =
    "slide\n"
    "title: Welcome\n"
    "notes: Say hello\n"
    "notes: Then begin\n"
    "slide\n"
    "notes: Only notes\n"
    "slide\n"
    "title: Questions\n"
    "no-notes-shape\n";

// Two titled slides. Opened as a second presentation, its window is too short for a jump to slide
// 3, while Talk's window takes that jump.
constexpr char kDemo[] =
    "slide\n"
    "title: Demo one\n"
    "slide\n"
    "title: Demo two\n";

// The default value of an HKLM key in one registry view (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY); empty when there is none.
std::wstring RegistryText(const std::wstring& keyPath, REGSAM view) {
    // Any failure to open or read gives an empty string, so a missing key and a missing value look
    // the same to callers.
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS) {
        return {};
    }
    const UniqueRegKey key(raw);
    // The buffer starts zeroed, and the size given to RegGetValueW is one wide character short of
    // the buffer. For 1024 wide characters that is 2048 - 2 = 2046 bytes, so the last slot always
    // stays a terminator.
    wchar_t value[1024] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    if (::RegGetValueW(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
    return value;
}

// Each registry check runs once per view, so 32-bit and 64-bit registration are checked
// separately.
constexpr REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

// Registry paths and values are compared without regard to letter case, because the registered
// path can differ in case from StubProgramPath.
bool SameText(const std::wstring& a, const std::wstring& b) { return ::_wcsicmp(a.c_str(), b.c_str()) == 0; }

// Each wide character is converted to a char one at a time. The result only feeds failure
// messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Text is reached in three steps: TextFrame, then TextRange, then its Text. A shape without a text
// frame fails at the first step.
std::wstring TextOf(const ComPtr<IDispatch>& shape) {
    auto frame = GetObjectProperty(shape.get(), kTextFrame);
    auto range = GetObjectProperty(frame.get(), kTextRange);
    return GetText(range.get(), kText);
}

// The number as a double, a type that PowerPoint's indexes do not take.
VARIANT R8(LONG value) {
    VARIANT v = IntegerVariant(value);
    ::VariantChangeType(&v, &v, 0, VT_R8);
    return v;
}

// Each test gets a fresh StubSession with the Talk and Demo decks written to it, and OLE is
// initialised for the test thread.
class PptStubAutomation : public ::testing::Test {
protected:
    // The decks are written before OLE is initialised. A failed ASSERT here stops SetUp, and gtest
    // then skips the test body.
    void SetUp() override {
        talkPath_ = session_.WriteDeck(L"Talk.tdeck", kTalk);
        demoPath_ = session_.WriteDeck(L"Demo.tdeck", kDemo);
        ASSERT_FALSE(talkPath_.empty() || demoPath_.empty());
        // The check requires exactly S_OK. A thread already initialised would get S_FALSE and fail
        // here, which keeps each test's OLE lifetime paired with TearDown.
        ASSERT_EQ(::OleInitialize(nullptr), S_OK);
    }
    void TearDown() override { ::OleUninitialize(); }

    // This uses EXPECT rather than ASSERT because the helper returns a value. Callers follow with
    // ASSERT_TRUE on the result, and the failure message carries the HRESULT in hex.
    ComPtr<IDispatch> Connect() {
        HRESULT failure = S_OK;
        auto application = ConnectPowerPoint(&failure);
        EXPECT_TRUE(application) << "connecting failed with 0x" << std::hex << failure;
        return application;
    }

    const PptStubClient& client() const { return session_.client(); }

    StubSession session_;
    std::wstring talkPath_;
    std::wstring demoPath_;
};

// Both registry views: a 64-bit client finds the ProgID in the 64-bit view
// only, so a stand-in of either bitness serves clients of both.
TEST_F(PptStubAutomation, RegistrationNamesTheServerWithItsFrameClassAndTheAppPathInBothViews) {
    ASSERT_TRUE(RegisterStub(L"PP10FRAMECLASS"));
    CLSID clsid{};
    ASSERT_EQ(::CLSIDFromProgID(kProgId, &clsid), S_OK);
    EXPECT_TRUE(::IsEqualCLSID(clsid, kClsid));
    // These are the three keys checked in each view: the ProgID's CLSID, the server command line
    // under LocalServer32, and the App Paths entry for the executable name.
    const std::wstring progId = std::wstring(L"Software\\Classes\\") + kProgId + L"\\CLSID";
    const std::wstring server = std::wstring(L"Software\\Classes\\CLSID\\") + kClsidText + L"\\LocalServer32";
    const std::wstring appPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\POWERPNT.EXE";
    for (REGSAM view : kViews) {
        SCOPED_TRACE(view == KEY_WOW64_32KEY ? "32-bit view" : "64-bit view");
        EXPECT_TRUE(SameText(RegistryText(progId, view), kClsidText)) << Narrow(RegistryText(progId, view));
        // The command line must be the quoted program path followed by `/frameclass` and the class
        // given at registration.
        EXPECT_TRUE(SameText(RegistryText(server, view), L"\"" + StubProgramPath() + L"\" /frameclass PP10FRAMECLASS"))
            << Narrow(RegistryText(server, view));
        EXPECT_TRUE(SameText(RegistryText(appPath, view), StubProgramPath())) << Narrow(RegistryText(appPath, view));
    }

    {
        // COM starts the server with the registered frame class.
        auto application = Connect();
        // The inner block releases the application before Shutdown is asked for, so no reference
        // from this test is left when the server stops.
        ASSERT_TRUE(application);
        const auto status = client().Status();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->frameClass, L"PP10FRAMECLASS");
        EXPECT_TRUE(::FindWindowW(L"PP10FRAMECLASS", nullptr));
        // Only the registered frame class may have a window, not the other class name.
        EXPECT_FALSE(::FindWindowW(L"PP12FRAMECLASS", nullptr));
    }
    ASSERT_TRUE(client().Shutdown());

    // After unregistering, the ProgID no longer resolves and both views are empty again.
    ASSERT_TRUE(UnregisterStub());
    EXPECT_TRUE(FAILED(::CLSIDFromProgID(kProgId, &clsid)));
    for (REGSAM view : kViews) {
        EXPECT_TRUE(RegistryText(progId, view).empty());
        EXPECT_TRUE(RegistryText(appPath, view).empty());
    }
    // Registers again with RegisterStub's default arguments, so the tests that follow still find
    // the ProgID.
    EXPECT_TRUE(RegisterStub());
}

// Walks the object model from Application down to shape text, then drives the edit view and a
// running show. Each step is checked against the side channel's Status as well as the values
// returned through IDispatch.
TEST_F(PptStubAutomation, ServesEveryMemberWithPowerPointsDispidsKindsAndTypes) {
    auto application = Connect();
    ASSERT_TRUE(application);
    ASSERT_TRUE(client().OpenDeck(talkPath_));

    auto presentation = GetObjectProperty(application.get(), kActivePresentation);
    EXPECT_EQ(GetText(presentation.get(), kName), L"Talk.tdeck");
    auto slides = GetObjectProperty(presentation.get(), kSlides);
    // Talk has three `slide` lines, so Count is 3 and valid Item indexes are 1 to 3.
    EXPECT_EQ(GetInt(slides.get(), kCount), 3);

    auto first = CallObjectMethod(slides.get(), kItem, 1);
    EXPECT_EQ(GetInt(first.get(), kSlideIndex), 1);
    auto firstShapes = GetObjectProperty(first.get(), kShapes);
    // The title is reached both as Shapes.Title and as Shapes.Item(1), and both must give the same
    // text.
    EXPECT_EQ(TextOf(GetObjectProperty(firstShapes.get(), kTitle)), L"Welcome");
    EXPECT_EQ(TextOf(CallObjectMethod(firstShapes.get(), kItem, 1)), L"Welcome");
    auto firstNotes = GetObjectProperty(GetObjectProperty(first.get(), kNotesPage).get(), kShapes);
    // Notes are shape 2 of the notes page, shape 1 being the slide image. The two `notes:` lines
    // are joined with a carriage return: "Say hello" + "\r" + "Then begin".
    EXPECT_EQ(TextOf(CallObjectMethod(firstNotes.get(), kItem, 2)), L"Say hello\rThen begin");

    auto second = CallObjectMethod(slides.get(), kItem, 2);
    EXPECT_EQ(GetInt(second.get(), kSlideIndex), 2);
    auto secondNotes = GetObjectProperty(GetObjectProperty(second.get(), kNotesPage).get(), kShapes);
    EXPECT_EQ(TextOf(CallObjectMethod(secondNotes.get(), kItem, 2)), L"Only notes");
    auto third = CallObjectMethod(slides.get(), kItem, 3);
    EXPECT_EQ(TextOf(GetObjectProperty(GetObjectProperty(third.get(), kShapes).get(), kTitle)), L"Questions");

    // The edit window: the first document window's view.
    auto window = CallObjectMethod(GetObjectProperty(application.get(), kWindows).get(), kItem, 1);
    auto view = GetObjectProperty(window.get(), kWindowView);
    EXPECT_EQ(GetInt(GetObjectProperty(view.get(), kViewSlide).get(), kSlideIndex), 1);
    // A method call must return no value (VT_EMPTY), as a void member does. The jump must then be
    // visible both through View.Slide and in the server's editSlide.
    const Invoked jump = Invoke(view.get(), kEditGotoSlide, DISPATCH_METHOD, {I4(3)});
    EXPECT_EQ(jump.hr, S_OK);
    EXPECT_EQ(jump.vt, VT_EMPTY);
    EXPECT_EQ(GetInt(GetObjectProperty(view.get(), kViewSlide).get(), kSlideIndex), 3);
    EXPECT_EQ(client().Status()->editSlide, 3);

    // The running show: the index is the first parameter, the reset flag the second.
    ASSERT_TRUE(client().StartShow(1));
    auto showView = GetObjectProperty(GetObjectProperty(presentation.get(), kSlideShowWindow).get(), kShowView);
    EXPECT_EQ(GetInt(showView.get(), kCurrentShowPosition), 1);
    // Arguments are listed in call order. Going by Talk's 3 slides, {3, 0} moves to position 3 and
    // {2, 2} back to 2.
    const Invoked showJump = Invoke(showView.get(), kShowGotoSlide, DISPATCH_METHOD, {I4(3), I4(0)});
    EXPECT_EQ(showJump.hr, S_OK);
    EXPECT_EQ(showJump.vt, VT_EMPTY);
    EXPECT_EQ(GetInt(showView.get(), kCurrentShowPosition), 3);
    EXPECT_EQ(client().Status()->showPosition, 3);
    EXPECT_EQ(Invoke(showView.get(), kShowGotoSlide, DISPATCH_METHOD, {I4(2), I4(2)}).hr, S_OK);
    EXPECT_EQ(client().Status()->showPosition, 2);
}

// Each failing call must come back as DISP_E_EXCEPTION with a specific scode and a non-empty
// source and description.
TEST_F(PptStubAutomation, RaisesPowerPointsErrorsAsExceptions) {
    auto application = Connect();
    ASSERT_TRUE(application);
    ASSERT_TRUE(client().OpenDeck(talkPath_));
    auto presentation = GetObjectProperty(application.get(), kActivePresentation);
    auto slides = GetObjectProperty(presentation.get(), kSlides);
    // The notes shapes of a given slide are fetched afresh for each case, so a case does not
    // depend on objects left over from another.
    auto notesOf = [&](LONG slide) {
        return GetObjectProperty(GetObjectProperty(CallObjectMethod(slides.get(), kItem, slide).get(), kNotesPage).get(),
                                 kShapes);
    };
    // The edit view is taken here, before any case runs. The edit-jump case uses it and the final
    // editSlide check reads its result.
    auto window = CallObjectMethod(GetObjectProperty(application.get(), kWindows).get(), kItem, 1);
    auto view = GetObjectProperty(window.get(), kWindowView);

    const struct {
        const char* name;
        // Each case is a deferred call, so its Invoke runs inside that case's SCOPED_TRACE and a
        // failure names the case.
        std::function<Invoked()> call;
        SCODE scode;
    } cases[] = {
        {"no show runs", [&] { return Invoke(presentation.get(), kSlideShowWindow, DISPATCH_PROPERTYGET); },
         kInvalidRequest},
        {"slide without a title placeholder",
         [&] {
             auto shapes = GetObjectProperty(CallObjectMethod(slides.get(), kItem, 2).get(), kShapes);
             return Invoke(shapes.get(), kTitle, DISPATCH_PROPERTYGET);
         },
         kInvalidRequest},
        {"notes page without a second shape",
         [&] { return Invoke(notesOf(3).get(), kItem, DISPATCH_METHOD, {I4(2)}); }, kIndexOutOfRange},
        {"the slide image has no text",
         [&] {
             auto image = CallObjectMethod(notesOf(1).get(), kItem, 1);
             return Invoke(image.get(), kTextFrame, DISPATCH_PROPERTYGET);
         },
         kInvalidRequest},
        {"slide 0", [&] { return Invoke(slides.get(), kItem, DISPATCH_METHOD, {I4(0)}); }, kIndexOutOfRange},
        {"slide past the last", [&] { return Invoke(slides.get(), kItem, DISPATCH_METHOD, {I4(4)}); },
         kIndexOutOfRange},
        {"edit jump past the last", [&] { return Invoke(view.get(), kEditGotoSlide, DISPATCH_METHOD, {I4(4)}); },
         kIndexOutOfRange},
        {"second window of one",
         [&] {
             // Only one presentation is open, so the Windows collection has just one window.
             return Invoke(GetObjectProperty(application.get(), kWindows).get(), kItem, DISPATCH_METHOD, {I4(2)});
         },
         kIndexOutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Invoked r = c.call();
        EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(r.scode, c.scode);
        EXPECT_FALSE(r.source.empty());
        EXPECT_FALSE(r.description.empty());
    }
    // The edit view started at slide 1, and the only jump attempted in the table (to 4) was
    // refused.
    EXPECT_EQ(client().Status()->editSlide, 1);  // the failed jump did not move

    // A show's objects die with the show.
    ASSERT_TRUE(client().StartShow(2));
    auto showView = GetObjectProperty(GetObjectProperty(presentation.get(), kSlideShowWindow).get(), kShowView);
    EXPECT_EQ(GetInt(showView.get(), kCurrentShowPosition), 2);
    // Both arguments are 4 here, and the show has Talk's three slides, so the call is refused as
    // out of range.
    EXPECT_EQ(Invoke(showView.get(), kShowGotoSlide, DISPATCH_METHOD, {I4(4), I4(4)}).scode, kIndexOutOfRange);
    ASSERT_TRUE(client().EndShow());
    // showView was obtained while the show ran. After EndShow the held object still answers, but
    // only with kInvalidRequest.
    const Invoked ended = Invoke(showView.get(), kCurrentShowPosition, DISPATCH_PROPERTYGET);
    EXPECT_EQ(ended.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(ended.scode, kInvalidRequest);

    // With no presentation open, every edit-window read raises 0x80048240.
    ASSERT_TRUE(client().CloseActive());
    // All four Invoke calls run when the list is built, after CloseActive. This includes reads
    // through the view and presentation objects obtained while Talk was open.
    for (const Invoked& r : {Invoke(application.get(), kActivePresentation, DISPATCH_PROPERTYGET),
                             Invoke(GetObjectProperty(application.get(), kWindows).get(), kItem, DISPATCH_METHOD, {I4(1)}),
                             Invoke(view.get(), kViewSlide, DISPATCH_PROPERTYGET),
                             Invoke(presentation.get(), kName, DISPATCH_PROPERTYGET)}) {
        EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(r.scode, static_cast<SCODE>(0x80048240));
    }
}

// The dispatch-level refusals in the table are plain HRESULTs, not exceptions. argError is checked
// only where a case names an argument.
TEST_F(PptStubAutomation, RefusesWrongKindsCountsTypesAndMembers) {
    auto application = Connect();
    ASSERT_TRUE(application);
    ASSERT_TRUE(client().OpenDeck(talkPath_));
    ASSERT_TRUE(client().StartShow(1));
    auto presentation = GetObjectProperty(application.get(), kActivePresentation);
    auto slides = GetObjectProperty(presentation.get(), kSlides);
    auto showView = GetObjectProperty(GetObjectProperty(presentation.get(), kSlideShowWindow).get(), kShowView);

    const struct {
        const char* name;
        IDispatch* target;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        UINT named;
        HRESULT hr;
        // argError follows IDispatch::Invoke's puArgErr, which indexes the arguments as stored in
        // reverse. With {R8(1), I4(1)} the bad first argument is index 1; with {I4(1), R8(1)} the
        // bad second argument is index 0.
        UINT argError;
    } cases[] = {
        {"property called as a method", application.get(), kActivePresentation, DISPATCH_METHOD, {}, 0,
         DISP_E_MEMBERNOTFOUND, ~0u},
        {"method read as a property", slides.get(), kItem, DISPATCH_PROPERTYGET, {I4(1)}, 0, DISP_E_MEMBERNOTFOUND, ~0u},
        {"read-only property written", presentation.get(), kName, DISPATCH_PROPERTYPUT, {I4(1)}, 0,
         DISP_E_MEMBERNOTFOUND, ~0u},
        {"unknown member", application.get(), 4242, DISPATCH_PROPERTYGET, {}, 0, DISP_E_MEMBERNOTFOUND, ~0u},
        {"a member of another object", slides.get(), kName, DISPATCH_PROPERTYGET, {}, 0, DISP_E_MEMBERNOTFOUND, ~0u},
        {"index missing", slides.get(), kItem, DISPATCH_METHOD, {}, 0, DISP_E_BADPARAMCOUNT, ~0u},
        {"one argument too many", slides.get(), kItem, DISPATCH_METHOD, {I4(1), I4(1)}, 0, DISP_E_BADPARAMCOUNT, ~0u},
        {"argument to a property", slides.get(), kCount, DISPATCH_PROPERTYGET, {I4(1)}, 0, DISP_E_BADPARAMCOUNT, ~0u},
        {"reset flag missing", showView.get(), kShowGotoSlide, DISPATCH_METHOD, {I4(1)}, 0, DISP_E_BADPARAMCOUNT, ~0u},
        {"index as a double", slides.get(), kItem, DISPATCH_METHOD, {R8(1)}, 0, DISP_E_TYPEMISMATCH, 0},
        {"reset flag as a double", showView.get(), kShowGotoSlide, DISPATCH_METHOD, {I4(1), R8(1)}, 0,
         DISP_E_TYPEMISMATCH, 0},
        {"show index as a double", showView.get(), kShowGotoSlide, DISPATCH_METHOD, {R8(1), I4(1)}, 0,
         DISP_E_TYPEMISMATCH, 1},
        {"named argument", slides.get(), kItem, DISPATCH_METHOD, {I4(1)}, 1, DISP_E_NONAMEDARGS, ~0u},
        {"property read with method and get together", application.get(), kActivePresentation,
         DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, 0, S_OK, ~0u},
    };
    // The table's args are passed as they stand, in call order, with the named-argument count from
    // the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Invoked r = Invoke(c.target, c.id, c.flags, c.args, c.named);
        EXPECT_EQ(r.hr, c.hr);
        if (c.argError != ~0u) {
            EXPECT_EQ(r.argError, c.argError);
        }
    }
    // None of the refused GotoSlide calls moved the show.
    EXPECT_EQ(client().Status()->showPosition, 1);

    DISPID id = 0;
    // The names are held in writable arrays because GetIDsOfNames takes non-const LPOLESTR. The
    // all-lower-case spelling checks that name lookup ignores case.
    wchar_t known[] = L"activepresentation";
    LPOLESTR knownName = known;
    EXPECT_EQ(application->GetIDsOfNames(IID_NULL, &knownName, 1, 0, &id), S_OK);
    EXPECT_EQ(id, kActivePresentation);
    wchar_t unknown[] = L"Presentations";
    LPOLESTR unknownName = unknown;
    EXPECT_EQ(application->GetIDsOfNames(IID_NULL, &unknownName, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

// Opens Talk and then Demo, switches back to Talk, and closes it. It checks which presentation
// Application.ActivePresentation and Windows(1) report after each step, and that held objects keep
// their identity.
TEST_F(PptStubAutomation, FollowsTheActivePresentationAcrossOpenActivateAndClose) {
    auto application = Connect();
    ASSERT_TRUE(application);
    ASSERT_TRUE(client().OpenDeck(talkPath_));
    auto talk = GetObjectProperty(application.get(), kActivePresentation);

    // Opened by an upper-cased path, as the plug-in passes it: the name is the file's own.
    std::wstring upper = demoPath_;
    // The whole path, folder included, is upper-cased.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
    ASSERT_TRUE(client().OpenDeck(upper));
    EXPECT_EQ(GetText(GetObjectProperty(application.get(), kActivePresentation).get(), kName), L"Demo.tdeck");
    // The talk object was fetched while Talk was active and must keep naming Talk after Demo
    // becomes active.
    EXPECT_EQ(GetText(talk.get(), kName), L"Talk.tdeck");  // a held presentation stays itself

    // Window 1 is the active presentation's (Demo, two slides), window 2 Talk's (three).
    auto windows = GetObjectProperty(application.get(), kWindows);
    auto demoView = GetObjectProperty(CallObjectMethod(windows.get(), kItem, 1).get(), kWindowView);
    auto talkView = GetObjectProperty(CallObjectMethod(windows.get(), kItem, 2).get(), kWindowView);
    // Demo has two slides, so a jump to 3 is refused in its window and accepted in Talk's window.
    EXPECT_EQ(Invoke(demoView.get(), kEditGotoSlide, DISPATCH_METHOD, {I4(3)}).scode, kIndexOutOfRange);
    EXPECT_EQ(Invoke(talkView.get(), kEditGotoSlide, DISPATCH_METHOD, {I4(3)}).hr, S_OK);

    ASSERT_TRUE(client().Activate(L"Talk.tdeck"));
    EXPECT_EQ(GetText(GetObjectProperty(application.get(), kActivePresentation).get(), kName), L"Talk.tdeck");
    auto first = GetObjectProperty(CallObjectMethod(windows.get(), kItem, 1).get(), kWindowView);
    // Talk's window keeps the slide-3 position set through talkView earlier, now that Talk is
    // window 1 again.
    EXPECT_EQ(GetInt(GetObjectProperty(first.get(), kViewSlide).get(), kSlideIndex), 3);

    // Closing the active Talk makes Demo active again. The presentation object still held for Talk
    // then refuses reads with kInvalidRequest.
    ASSERT_TRUE(client().CloseActive());
    EXPECT_EQ(GetText(GetObjectProperty(application.get(), kActivePresentation).get(), kName), L"Demo.tdeck");
    const Invoked closed = Invoke(talk.get(), kSlides, DISPATCH_PROPERTYGET);
    EXPECT_EQ(closed.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(closed.scode, kInvalidRequest);
    const auto status = client().Status();
    ASSERT_TRUE(status);
    // Only Demo remains among the open presentations.
    EXPECT_EQ(status->presentations, std::vector<std::wstring>{L"Demo.tdeck"});
}

// A custom show as PowerPoint's object model sets it up and runs it: its
// positions count its own slides, the view names the slide shown, and its
// members are found by name (the plug-in calls none of them by number).
TEST_F(PptStubAutomation, ACustomShowIsSetUpRunAndFollowedByItsOwnSlides) {
    // Six slides titled S1 to S6, so slide indexes run from 1 to 6.
    std::string text;
    for (int i = 1; i <= 6; ++i) text += "slide\ntitle: S" + std::to_string(i) + "\n";
    const std::wstring deck = session_.WriteDeck(L"Custom.tdeck", text);
    auto application = Connect();
    ASSERT_TRUE(application);
    ASSERT_TRUE(client().OpenDeck(deck));
    auto presentation = GetObjectProperty(application.get(), kActivePresentation);
    auto slides = GetObjectProperty(presentation.get(), kSlides);
    // The SlideID member is looked up by name on slide 1 and reused for every slide.
    const DISPID slideId = IdOfName(CallObjectMethod(slides.get(), kItem, 1).get(), L"SlideID");
    const auto idOf = [&](LONG slide) { return GetInt(CallObjectMethod(slides.get(), kItem, slide).get(), slideId); };
    // The custom show lists slides 5, 2 and 4 in that order, so show positions 1, 2 and 3 map to
    // slides 5, 2 and 4.
    const std::vector<LONG> ids = {idOf(5), idOf(2), idOf(4)};

    auto settings = GetObjectProperty(presentation.get(), IdOfName(presentation.get(), L"SlideShowSettings"));
    auto named = GetObjectProperty(settings.get(), IdOfName(settings.get(), L"NamedSlideShows"));
    const DISPID add = IdOfName(named.get(), L"Add");
    const TextArgument name(L"Short");
    const ArrayArgument idArray(ids);
    // Add takes the show name and a SlideID array and returns the new custom show. Its SlideIDs
    // must come back in the order given.
    const Invoked added = Invoke(named.get(), add, DISPATCH_METHOD, {name.get(), idArray.get()});
    ASSERT_EQ(added.hr, S_OK) << Narrow(added.description);
    EXPECT_EQ(Invoke(added.object.get(), IdOfName(added.object.get(), L"SlideIDs"), DISPATCH_PROPERTYGET).numbers, ids);
    const TextArgument otherCase(L"short");
    // Item takes the show's name as well as a number, and the lower-case "short" finds "Short".
    const Invoked byName = Invoke(named.get(), kItem, DISPATCH_METHOD, {otherCase.get()});
    ASSERT_EQ(byName.hr, S_OK);
    EXPECT_EQ(Invoke(byName.object.get(), IdOfName(byName.object.get(), L"SlideIDs"), DISPATCH_PROPERTYGET).numbers, ids);

    const DISPID rangeType = IdOfName(settings.get(), L"RangeType");
    const DISPID showName = IdOfName(settings.get(), L"SlideShowName");
    EXPECT_EQ(GetInt(settings.get(), rangeType), 1) << "ppShowAll until told otherwise";
    // A property put needs one named argument, the put argument, which is why the last parameter
    // is 1. The refusals below check what happens when it is 0.
    EXPECT_EQ(Invoke(settings.get(), rangeType, DISPATCH_PROPERTYPUT, {I4(3)}, 1).hr, S_OK);
    EXPECT_EQ(Invoke(settings.get(), showName, DISPATCH_PROPERTYPUT, {name.get()}, 1).hr, S_OK);
    EXPECT_EQ(GetInt(settings.get(), rangeType), 3);
    EXPECT_EQ(GetText(settings.get(), showName), L"Short");
    const Invoked run = Invoke(settings.get(), IdOfName(settings.get(), L"Run"), DISPATCH_METHOD);
    ASSERT_EQ(run.hr, S_OK) << Narrow(run.description);
    // Run returns the show window, and its View reports which custom show it is running.
    auto view = GetObjectProperty(run.object.get(), kShowView);
    EXPECT_EQ(GetText(view.get(), IdOfName(view.get(), L"SlideShowName")), L"Short");

    const DISPID shownSlide = IdOfName(view.get(), L"Slide");
    const DISPID next = IdOfName(view.get(), L"Next");
    const DISPID previous = IdOfName(view.get(), L"Previous");
    // The show view's Slide dispid must differ from the edit view's kViewSlide, so neither can be
    // answered by the other's number.
    ASSERT_NE(shownSlide, kViewSlide) << "the show's Slide is found by name, not by the edit view's number";
    // Each check compares the position within the custom show, the slide index of the slide shown,
    // and the server's showSlide.
    const auto expectAt = [&](LONG position, LONG slide) {
        EXPECT_EQ(GetInt(view.get(), kCurrentShowPosition), position);
        EXPECT_EQ(GetInt(GetObjectProperty(view.get(), shownSlide).get(), kSlideIndex), slide);
        EXPECT_EQ(client().Status()->showSlide, slide);
    };
    expectAt(1, 5);
    EXPECT_EQ(Invoke(view.get(), next, DISPATCH_METHOD).hr, S_OK);
    expectAt(2, 2);
    EXPECT_EQ(Invoke(view.get(), previous, DISPATCH_METHOD).hr, S_OK);
    expectAt(1, 5);
    // A jump goes to a place in the show.
    EXPECT_EQ(Invoke(view.get(), kShowGotoSlide, DISPATCH_METHOD, {I4(3), I4(3)}).hr, S_OK);
    // Position 3 is the third listed ID, which is slide 4.
    expectAt(3, 4);
    // The custom show has three slides, so position 4 is out of range for a jump.
    EXPECT_EQ(Invoke(view.get(), kShowGotoSlide, DISPATCH_METHOD, {I4(4), I4(4)}).scode, kIndexOutOfRange);
    // Past its last slide: the end-of-show screen shows no slide.
    EXPECT_EQ(Invoke(view.get(), next, DISPATCH_METHOD).hr, S_OK);
    // Next from the last position goes one beyond it, to 4. That position has no slide, so reading
    // Slide raises.
    EXPECT_EQ(GetInt(view.get(), kCurrentShowPosition), 4);
    EXPECT_EQ(Invoke(view.get(), shownSlide, DISPATCH_PROPERTYGET).scode, kInvalidRequest);

    // A slide by its SlideID; the frame window by the application.
    const DISPID find = IdOfName(slides.get(), L"FindBySlideID");
    // ids[2] is slide 4's SlideID, and FindBySlideID must map it back to index 4.
    EXPECT_EQ(GetInt(CallObjectMethod(slides.get(), find, ids[2]).get(), kSlideIndex), 4);
    EXPECT_EQ(Invoke(slides.get(), find, DISPATCH_METHOD, {I4(9999)}).scode, kIndexOutOfRange);
    DWORD process = 0;
    ::GetWindowThreadProcessId(
        reinterpret_cast<HWND>(static_cast<LONG_PTR>(GetInt(application.get(), IdOfName(application.get(), L"HWND")))),
        &process);
    EXPECT_EQ(process, client().Status()->processId);

    const TextArgument missing(L"Long");
    // A valid ID combined with one that matches no slide, so Add must reject the whole array.
    const ArrayArgument unknownId({ids[0], 9999});
    // The same IDs as VT_R8 elements, which Add must refuse as a type mismatch rather than
    // convert.
    const ArrayArgument doubles(ids, VT_R8);
    const TextArgument other(L"Other");
    const struct {
        const char* name;
        IDispatch* target;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        UINT named;
        HRESULT hr;
        SCODE scode;
    } refusals[] = {
        {"a name taken", named.get(), add, DISPATCH_METHOD, {otherCase.get(), idArray.get()}, 0, DISP_E_EXCEPTION,
         kInvalidRequest},
        {"a SlideID of no slide", named.get(), add, DISPATCH_METHOD, {other.get(), unknownId.get()}, 0,
         DISP_E_EXCEPTION, kIndexOutOfRange},
        {"SlideIDs as doubles", named.get(), add, DISPATCH_METHOD, {other.get(), doubles.get()}, 0,
         DISP_E_TYPEMISMATCH, S_OK},
        {"no custom show of the name", named.get(), kItem, DISPATCH_METHOD, {missing.get()}, 0, DISP_E_EXCEPTION,
         kIndexOutOfRange},
        {"a slide range", settings.get(), rangeType, DISPATCH_PROPERTYPUT, {I4(2)}, 1, DISP_E_EXCEPTION,
         kInvalidRequest},
        {"a value not named as put", settings.get(), rangeType, DISPATCH_PROPERTYPUT, {I4(3)}, 0,
         DISP_E_BADPARAMCOUNT, S_OK},
        {"a name as the range", settings.get(), rangeType, DISPATCH_PROPERTYPUT, {name.get()}, 1, DISP_E_TYPEMISMATCH,
         S_OK},
        {"the shown slide written", view.get(), shownSlide, DISPATCH_PROPERTYPUT, {I4(1)}, 1, DISP_E_MEMBERNOTFOUND,
         S_OK},
    };
    // scode is compared only for DISP_E_EXCEPTION results. For the other HRESULTs the table's
    // scode is S_OK and is ignored.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const Invoked r = Invoke(c.target, c.id, c.flags, c.args, c.named);
        EXPECT_EQ(r.hr, c.hr);
        if (c.hr == DISP_E_EXCEPTION) {
            EXPECT_EQ(r.scode, c.scode);
        }
    }
    // Set up to run a custom show that is not there, Run raises.
    EXPECT_EQ(Invoke(settings.get(), showName, DISPATCH_PROPERTYPUT, {missing.get()}, 1).hr, S_OK);
    EXPECT_EQ(Invoke(settings.get(), IdOfName(settings.get(), L"Run"), DISPATCH_METHOD).scode, kInvalidRequest);
}

// Slide.Export and the members that go with it, found by name as the plug-in
// finds them: each slide drawn for real on a background of its own.
class PptStubExport : public PptStubAutomation {
protected:
    // On top of the base setup this opens a three-slide deck: slide 1 has a title and two body
    // lines, slide 2 only a title, and slide 3 only a body line. It also resolves Export by name
    // once.
    void SetUp() override {
        PptStubAutomation::SetUp();
        deckPath_ = session_.WriteDeck(L"Pictures.tdeck",
                                       "slide\ntitle: Welcome\nbody: First point\nbody: Second point\n"
                                       "slide\ntitle: Second\n"
                                       "slide\nbody: no title here\n");
        ASSERT_FALSE(deckPath_.empty());
        application_ = Connect();
        ASSERT_TRUE(application_);
        ASSERT_TRUE(client().OpenDeck(deckPath_));
        presentation_ = GetObjectProperty(application_.get(), kActivePresentation);
        slides_ = GetObjectProperty(presentation_.get(), kSlides);
        // The Export dispid comes from slide 1 and is reused on every slide that Export calls.
        exportId_ = IdOfName(CallObjectMethod(slides_.get(), kItem, 1).get(), L"Export");
        ASSERT_NE(exportId_, DISPID_UNKNOWN);
    }

    std::wstring PicturePath(const std::wstring& name) const { return session_.folder() + L"\\" + name; }

    // Builds Slide.Export arguments in call order: file name, filter, then width and height when
    // given. The TextArgument objects are declared in this function, so they outlive the Invoke
    // that uses their values.
    Invoked Export(int slide, const wchar_t* file, const wchar_t* filter, std::vector<VARIANT> size = {}) {
        const TextArgument fileName(file);
        const TextArgument filterName(filter);
        std::vector<VARIANT> args{fileName.get(), filterName.get()};
        args.insert(args.end(), size.begin(), size.end());
        return Invoke(CallObjectMethod(slides_.get(), kItem, slide).get(), exportId_, DISPATCH_METHOD, args);
    }

    std::wstring deckPath_;
    ComPtr<IDispatch> application_;
    ComPtr<IDispatch> presentation_;
    ComPtr<IDispatch> slides_;
    // DISPID_UNKNOWN until SetUp resolves the name, and SetUp asserts that it did.
    DISPID exportId_ = DISPID_UNKNOWN;
};

// The pixels of the title's band that are not the slide's background.
int InkInTitleBand(const DecodedPicture& picture, COLORREF background) {
    // Only rows from height/20 up to height/4 are scanned. For a 180-pixel picture that is rows 9
    // to 44: 36 rows of 320 pixels, 11520 in all. Any pixel not exactly the background counts.
    int ink = 0;
    for (int y = picture.height / 20; y < picture.height / 4; ++y) {
        for (int x = 0; x < picture.width; ++x) ink += picture.At(x, y) != background ? 1 : 0;
    }
    return ink;
}

TEST_F(PptStubExport, DrawsEachSlideOnABackgroundOfItsOwnAtTheAskedSize) {
    // The deck's path and the slide's size, by name too.
    const Invoked fullName = Invoke(presentation_.get(), IdOfName(presentation_.get(), L"FullName"), DISPATCH_PROPERTYGET);
    // FullName is compared to the path written by WriteDeck without regard to case.
    EXPECT_TRUE(SameText(fullName.text, deckPath_)) << Narrow(fullName.text);
    auto pageSetup = GetObjectProperty(presentation_.get(), IdOfName(presentation_.get(), L"PageSetup"));
    EXPECT_EQ(Invoke(pageSetup.get(), IdOfName(pageSetup.get(), L"SlideWidth"), DISPATCH_PROPERTYGET).real, 960.0);
    EXPECT_EQ(Invoke(pageSetup.get(), IdOfName(pageSetup.get(), L"SlideHeight"), DISPATCH_PROPERTYGET).real, 540.0);

    std::vector<DecodedPicture> pictures;
    for (int slide = 1; slide <= 3; ++slide) {
        SCOPED_TRACE(slide);
        const std::wstring file = PicturePath(L"slide" + std::to_wstring(slide) + L".png");
        // Each slide is exported as PNG at 320 by 180. All four corner pixels must equal that
        // slide's own background exactly.
        const Invoked r = Export(slide, file.c_str(), L"PNG", {I4(320), I4(180)});
        ASSERT_EQ(r.hr, S_OK) << Narrow(r.description);
        EXPECT_EQ(r.vt, VT_EMPTY);
        const auto picture = DecodePicture(file);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 320);
        EXPECT_EQ(picture->height, 180);
        for (const auto& [x, y] : {std::pair{0, 0}, {319, 0}, {0, 179}, {319, 179}}) {
            EXPECT_EQ(picture->At(x, y), SlideBackground(slide)) << x << "," << y;
        }
        pictures.push_back(*picture);
    }
    // Backgrounds differ between slides, so a picture of the wrong slide shows at its corners.
    EXPECT_NE(SlideBackground(1), SlideBackground(2));
    EXPECT_GT(InkInTitleBand(pictures[0], SlideBackground(1)), 200) << "no title drawn";
    // Slide 3 has no title line, so its title band must be pure background.
    EXPECT_EQ(InkInTitleBand(pictures[2], SlideBackground(3)), 0) << "a title where the slide has none";

    // JPEG, and the slide's own size when none is asked for.
    const std::wstring jpeg = PicturePath(L"slide2.jpg");
    // The filter name is given in lower case as "jpg", and no size is passed.
    ASSERT_EQ(Export(2, jpeg.c_str(), L"jpg").hr, S_OK);
    const auto big = DecodePicture(jpeg);
    ASSERT_TRUE(big);
    // With no size given, the picture is 1280 by 720, which is the 960 by 540 slide size times
    // 4/3.
    EXPECT_EQ(big->width, 1280);
    EXPECT_EQ(big->height, 720);
    // The corner is sampled a little inside the edge and compared within a summed channel
    // difference of 12, because JPEG does not keep colours exactly.
    const COLORREF corner = big->At(2, 2);
    const COLORREF wanted = SlideBackground(2);
    EXPECT_LE(std::abs(GetRValue(corner) - GetRValue(wanted)) + std::abs(GetGValue(corner) - GetGValue(wanted)) +
                  std::abs(GetBValue(corner) - GetBValue(wanted)),
              12);

    // An edit shows in the next picture of that slide.
    ASSERT_TRUE(client().Retitle(1, L"Welcome, edited"));
    const std::wstring edited = PicturePath(L"slide1-edited.png");
    ASSERT_EQ(Export(1, edited.c_str(), L"PNG", {I4(320), I4(180)}).hr, S_OK);
    const auto after = DecodePicture(edited);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->At(0, 0), SlideBackground(1));
    EXPECT_NE(after->pixels, pictures[0].pixels);

    // Every successful export is recorded in call order: three PNGs, the JPEG of slide 2, then the
    // edited slide 1.
    EXPECT_EQ(client().Status()->exportedSlides, (std::vector<int>{1, 2, 3, 2, 1}));
}

// Each refused Export is checked for its HRESULT, its scode when it raises, and its argError when
// an argument is named.
TEST_F(PptStubExport, RefusesWrongCountsTypesSizesAndFilters) {
    const std::wstring file = PicturePath(L"refused.png");
    const TextArgument fileName(file.c_str());
    const TextArgument png(L"PNG");
    auto slide = CallObjectMethod(slides_.get(), kItem, 1);
    const struct {
        const char* name;
        WORD flags;
        std::vector<VARIANT> args;
        HRESULT hr;
        SCODE scode;
        UINT argError;
    } cases[] = {
        {"file name only", DISPATCH_METHOD, {fileName.get()}, DISP_E_BADPARAMCOUNT, S_OK, ~0u},
        {"five arguments", DISPATCH_METHOD, {fileName.get(), png.get(), I4(64), I4(36), I4(1)}, DISP_E_BADPARAMCOUNT,
         S_OK, ~0u},
        {"file name as a number", DISPATCH_METHOD, {I4(1), png.get()}, DISP_E_TYPEMISMATCH, S_OK, 1},
        {"width as text", DISPATCH_METHOD, {fileName.get(), png.get(), png.get(), I4(36)}, DISP_E_TYPEMISMATCH, S_OK, 1},
        {"height as a double", DISPATCH_METHOD, {fileName.get(), png.get(), I4(64), R8(36)}, DISP_E_TYPEMISMATCH, S_OK,
         0},
        {"read as a property", DISPATCH_PROPERTYGET, {fileName.get(), png.get()}, DISP_E_MEMBERNOTFOUND, S_OK, ~0u},
        {"unknown filter", DISPATCH_METHOD, {fileName.get(), TextArgument(L"WMF").get()}, DISP_E_EXCEPTION,
         kInvalidRequest, ~0u},
        {"no width", DISPATCH_METHOD, {fileName.get(), png.get(), I4(0), I4(36)}, DISP_E_EXCEPTION, kIndexOutOfRange,
         ~0u},
        {"too high", DISPATCH_METHOD, {fileName.get(), png.get(), I4(64), I4(5000)}, DISP_E_EXCEPTION,
         kIndexOutOfRange, ~0u},
    };
    // Every case calls the same slide and the same target file name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Invoked r = Invoke(slide.get(), exportId_, c.flags, c.args);
        EXPECT_EQ(r.hr, c.hr);
        if (c.hr == DISP_E_EXCEPTION) {
            EXPECT_EQ(r.scode, c.scode);
        }
        if (c.argError != ~0u) {
            EXPECT_EQ(r.argError, c.argError);
        }
    }
    // No refused call may have created the target file or been recorded as an export.
    EXPECT_EQ(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "a refused export wrote a file";
    EXPECT_TRUE(client().Status()->exportedSlides.empty());
}

}  // namespace
}  // namespace telora::pptstub
