// The stand-in's own logic, without windows or COM: deck files, what keys do
// to the presentations and the show, the request texts and the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/pptstub/DeckFile.h"
#include "tools/pptstub/Registration.h"
#include "tools/pptstub/StubModel.h"
#include "tools/pptstub/StubProtocol.h"

namespace telora::pptstub {
namespace {

TEST(DeckFile, ReadsEveryKindOfSlide) {
    // The string literal is split after the escapes because \x takes every following hex digit and
    // e is one; the expected title below shows the decoded text.
    const std::string text =
        "\xEF\xBB\xBF# fixture\r\n"
        "slide\r\n"
        "  title: Welcome\r\n"
        "notes: Say hello\r\n"
        "notes:  then begin\r\n"
        "body: First point\r\n"
        "body: Second point\r\n"
        "\r\n"
        "slide\n"
        "notes: no title placeholder here\n"
        "slide\n"
        "title:\n"
        "title: Gr\xC3\xBC\xC3\x9F" "e\n"
        "no-notes-shape\n"
        "slide";
    const DeckParseResult parsed = ParseDeck(text);
    ASSERT_TRUE(parsed.ok) << parsed.errorLine << ": " << std::string(parsed.error.begin(), parsed.error.end());
    const auto& slides = parsed.deck.slides;
    // Four slides: the bare slide on the last line counts though it has no line end.
    ASSERT_EQ(slides.size(), 4u);

    EXPECT_TRUE(slides[0].hasTitle);
    EXPECT_EQ(slides[0].title, L"Welcome");
    // Repeated notes lines join with a carriage return, as body lines do below.
    EXPECT_EQ(slides[0].notes, L"Say hello\r then begin");  // one blank after the colon is dropped, not two
    EXPECT_TRUE(slides[0].hasNotesBody);
    EXPECT_EQ(slides[0].body, L"First point\rSecond point");
    EXPECT_TRUE(slides[1].body.empty());

    EXPECT_FALSE(slides[1].hasTitle);
    EXPECT_EQ(slides[1].notes, L"no title placeholder here");

    EXPECT_TRUE(slides[2].hasTitle);  // an empty placeholder is still a placeholder
    // The empty first title value still joins, so the text starts with the carriage return.
    EXPECT_EQ(slides[2].title, L"\rGr\u00FC\u00DFe");
    EXPECT_FALSE(slides[2].hasNotesBody);

    // A slide with no lines keeps a notes body; only the no-notes-shape line clears it.
    EXPECT_FALSE(slides[3].hasTitle);
    EXPECT_TRUE(slides[3].notes.empty());
    EXPECT_TRUE(slides[3].hasNotesBody);
}

// Each case names the line that must be reported: text before any slide, a key of the wrong case,
// an unknown key, notes and no-notes-shape together in either order (the later line fails), bytes
// that are not valid UTF-8, and text after slide.
TEST(DeckFile, RejectsMalformedDecksNamingTheLine) {
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"title: before any slide\n", 1},
        {"slide\ntitle: a\nTitle: wrong case\n", 3},
        {"slide\nspeaker: unknown\n", 2},
        {"slide\nnotes: a\nno-notes-shape\n", 3},
        {"slide\nno-notes-shape\nnotes: a\n", 3},
        {"slide\ntitle: \xC3\x28\n", 2},
        {"slide\nslide 2\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DeckParseResult parsed = ParseDeck(c.text);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.errorLine, c.line);
        EXPECT_FALSE(parsed.error.empty());
    }
}

// Only the slide count matters to the model tests; the slides stay default-constructed.
Deck DeckOf(int slides) {
    Deck deck;
    deck.slides.resize(static_cast<size_t>(slides));
    return deck;
}

// One press in a case; modifiers default to none.
struct Key {
    unsigned vk;
    KeyTarget target;
    KeyModifiers modifiers{};
};

constexpr KeyTarget kFrame = KeyTarget::Frame;
constexpr KeyTarget kShow = KeyTarget::Show;
// Each constant sets one of the three modifier flags, a different one for each.
constexpr KeyModifiers kShift{true, false, false};
constexpr KeyModifiers kCtrl{false, true, false};

// The state after a case: whether a show runs, its position and screen (checked only while it
// runs), and the active presentation's edit slide.
struct Expected {
    bool running;
    int position;
    ShowScreen screen;
    int editSlide;
};

// Each case starts from a fresh model with one three-slide deck, sending every key as a down and
// an up. Example, edit view stops at both ends: PageUp on 1 stays 1, End goes to 3, Down and
// PageDown stay on 3. Example, next on the end-of-show screen: End goes to 3, Return to 4, Down
// ends the show on 3.
TEST(StubModel, KeysMoveTheEditSlideAndDriveTheShowLikePowerPoint) {
    const struct {
        const char* name;
        std::vector<Key> keys;
        Expected after;
    } cases[] = {
        {"edit view moves within the deck",
         {{VK_NEXT, kFrame}, {VK_DOWN, kFrame}, {VK_DOWN, kFrame}, {VK_UP, kFrame}},
         {false, 0, ShowScreen::Normal, 2}},
        {"edit view stops at both ends",
         {{VK_PRIOR, kFrame}, {VK_END, kFrame}, {VK_DOWN, kFrame}, {VK_NEXT, kFrame}},
         {false, 0, ShowScreen::Normal, 3}},
        {"F5 starts at slide 1 whatever the edit slide",
         {{VK_DOWN, kFrame}, {VK_F5, kFrame}},
         {true, 1, ShowScreen::Normal, 2}},
        {"Shift+F5 starts at the edit slide",
         {{VK_DOWN, kFrame}, {VK_F5, kFrame, kShift}},
         {true, 2, ShowScreen::Normal, 2}},
        {"every next key moves on, up to the end-of-show screen",
         {{VK_F5, kFrame}, {VK_RIGHT, kShow}, {'N', kShow}, {VK_SPACE, kShow}},
         {true, 4, ShowScreen::Normal, 1}},
        {"next on the end-of-show screen ends the show on the last slide",
         {{VK_F5, kFrame}, {VK_END, kShow}, {VK_RETURN, kShow}, {VK_DOWN, kShow}},
         {false, 0, ShowScreen::Normal, 3}},
        {"previous keys stop at slide 1",
         {{VK_F5, kFrame}, {VK_END, kShow}, {VK_LEFT, kShow}, {'P', kShow}, {VK_BACK, kShow}, {VK_PRIOR, kShow}},
         {true, 1, ShowScreen::Normal, 1}},
        {"previous from the end-of-show screen is the last slide",
         {{VK_F5, kFrame}, {VK_NEXT, kShow}, {VK_NEXT, kShow}, {VK_NEXT, kShow}, {VK_UP, kShow}},
         {true, 3, ShowScreen::Normal, 1}},
        {"Esc ends the show and the edit window keeps its slide",
         {{VK_F5, kFrame}, {VK_RIGHT, kShow}, {VK_ESCAPE, kShow}},
         {false, 0, ShowScreen::Normal, 2}},
        {"B blanks to black and back",
         {{VK_F5, kFrame}, {'B', kShow}},
         {true, 1, ShowScreen::Black, 1}},
        {"B twice shows the slide again",
         {{VK_F5, kFrame}, {'B', kShow}, {'B', kShow}},
         {true, 1, ShowScreen::Normal, 1}},
        {"W after B turns the screen white",
         {{VK_F5, kFrame}, {'B', kShow}, {'W', kShow}},
         {true, 1, ShowScreen::White, 1}},
        {"a next key on a blank screen only brings the slide back",
         {{VK_F5, kFrame}, {'W', kShow}, {VK_RIGHT, kShow}},
         {true, 1, ShowScreen::Normal, 1}},
        {"Ctrl+P is not previous",
         {{VK_F5, kFrame}, {VK_RIGHT, kShow}, {'P', kShow, kCtrl}},
         {true, 2, ShowScreen::Normal, 1}},
        {"show keys reaching the frame do not move the show",
         {{VK_F5, kFrame}, {VK_RIGHT, kFrame}, {'B', kFrame}},
         {true, 1, ShowScreen::Normal, 1}},
        {"B and W in the edit view do nothing",
         {{'B', kFrame}, {'W', kFrame}},
         {false, 0, ShowScreen::Normal, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StubModel model;
        model.Open(L"C:\\decks\\a.tdeck", L"a.tdeck", DeckOf(3));
        for (const auto& key : c.keys) {
            model.OnKey(key.vk, true, key.target, key.modifiers);
            model.OnKey(key.vk, false, key.target, key.modifiers);
        }
        // Show() gives null while no show runs.
        const auto show = model.Show();
        EXPECT_EQ(show != nullptr, c.after.running);
        if (show) {
            EXPECT_EQ(show->position, c.after.position);
            EXPECT_EQ(show->screen, c.after.screen);
        }
        // A deck is open in every case, so Active() is not null here.
        EXPECT_EQ(model.Active()->editSlide, c.after.editSlide);
    }
}

// Keys are recorded even when they do nothing, releases included, in arrival order.
TEST(StubModel, RecordsEveryKeyMessageInOrder) {
    StubModel model;
    model.OnKey(VK_F5, true, kFrame, {});  // no presentation: nothing happens, but it is recorded
    model.OnKey(VK_F5, false, kFrame, {});
    model.OnKey('B', true, kShow, {});
    const std::vector<KeyRecord> expected = {{VK_F5, true, kFrame}, {VK_F5, false, kFrame}, {'B', true, kShow}};
    EXPECT_EQ(model.Keys(), expected);
    EXPECT_FALSE(model.Show());
    model.ClearKeys();
    EXPECT_TRUE(model.Keys().empty());
}

TEST(StubModel, TheLastOpenedOrActivatedPresentationIsActive) {
    StubModel model;
    auto talk = model.Open(L"C:\\decks\\talk.tdeck", L"talk.tdeck", DeckOf(2));
    auto demo = model.Open(L"C:\\decks\\demo.tdeck", L"demo.tdeck", DeckOf(5));
    EXPECT_EQ(model.Active(), demo);

    // Opening the same file again, by a path of other case, activates it instead of a second copy.
    EXPECT_EQ(model.Open(L"C:\\DECKS\\TALK.TDECK", L"TALK.TDECK", DeckOf(9)), talk);
    ASSERT_EQ(model.Presentations().size(), 2u);
    EXPECT_EQ(model.Active(), talk);
    EXPECT_EQ(talk->SlideCount(), 2);

    // Activation is by name; an unknown name fails and leaves demo active.
    EXPECT_TRUE(model.Activate(L"demo.tdeck"));
    EXPECT_FALSE(model.Activate(L"missing.tdeck"));
    EXPECT_EQ(model.Active(), demo);

    // Closing the presentation whose show runs ends the show; the previous one becomes active.
    ASSERT_TRUE(model.StartShow(demo, 4));
    // The show pointer is held across the close so the test can see the show object itself marked
    // not running, not only that Show() turned null.
    auto show = model.Show();
    EXPECT_TRUE(model.CloseActive());
    EXPECT_FALSE(demo->open);
    EXPECT_FALSE(show->running);
    EXPECT_FALSE(model.Show());
    EXPECT_EQ(model.Active(), talk);

    // Closing talk leaves nothing active, and a further close fails.
    EXPECT_TRUE(model.CloseActive());
    EXPECT_FALSE(model.Active());
    EXPECT_FALSE(model.CloseActive());
}

TEST(StubModel, RefusesJumpsOutsideTheDeck) {
    StubModel model;
    auto deck = model.Open(L"C:\\a.tdeck", L"a.tdeck", DeckOf(3));
    auto empty = model.Open(L"C:\\empty.tdeck", L"empty.tdeck", DeckOf(0));
    // An empty deck has edit slide 0, and neither StartShow nor F5 starts a show on it.
    EXPECT_EQ(empty->editSlide, 0);
    EXPECT_FALSE(model.StartShow(empty, 1));
    model.OnKey(VK_F5, true, kFrame, {});
    EXPECT_FALSE(model.Show());

    // For a three-slide deck 0, -1 and 4 are outside; 4 is refused even though it is the
    // end-of-show position.
    for (int bad : {0, -1, 4}) {
        EXPECT_FALSE(model.GotoEditSlide(deck, bad)) << bad;
        EXPECT_FALSE(model.StartShow(deck, bad)) << bad;
    }
    ASSERT_TRUE(model.StartShow(deck, 3));
    EXPECT_FALSE(model.GotoShowSlide(model.Show(), 4));
    // Jumps move only the show position; the edit slide stays 1.
    EXPECT_TRUE(model.GotoShowSlide(model.Show(), 2));
    EXPECT_EQ(model.Show()->position, 2);
    EXPECT_EQ(deck->editSlide, 1);
}

// A custom show goes through its own slides, by SlideID, in its own order:
// its positions are places among them, and keys, jumps and the end of the
// show keep to it.
TEST(StubModel, ACustomShowGoesThroughItsSlidesInItsOrder) {
    StubModel model;
    auto deck = model.Open(L"C:\\a.tdeck", L"a.tdeck", DeckOf(6));
    // Maps a 1-based slide number to that slide's SlideID.
    const auto id = [&](int slide) { return deck->deck.slides[static_cast<size_t>(slide - 1)].id; };
    // Refused: an empty list, an id no slide has, and a name already taken whatever its case.
    EXPECT_FALSE(model.AddNamedShow(deck, L"Short", {})) << "a custom show without slides";
    EXPECT_FALSE(model.AddNamedShow(deck, L"Short", {id(5), 9999})) << "a SlideID of no slide";
    ASSERT_TRUE(model.AddNamedShow(deck, L"Short", {id(5), id(2), id(4)}));
    EXPECT_FALSE(model.AddNamedShow(deck, L"SHORT", {id(1)})) << "a name taken, whatever its case";

    // Set up as the show to run, F5 starts it; Shift+F5 still shows the deck.
    deck->rangeType = kShowNamedSlideShow;
    // The lower-case name still selects the show added as Short.
    deck->showName = L"short";
    const auto press = [&](unsigned vk, KeyTarget target, KeyModifiers modifiers = {}) {
        model.OnKey(vk, true, target, modifiers);
        model.OnKey(vk, false, target, modifiers);
    };
    press(VK_F5, kFrame, kShift);
    ASSERT_TRUE(model.Show());
    EXPECT_EQ(model.Show()->Length(), 6);
    // F5 on the frame, with the full show still running, leaves the named show running: three
    // slides named Short.
    press(VK_F5, kFrame);
    auto show = model.Show();
    ASSERT_TRUE(show);
    EXPECT_EQ(show->name, L"Short");
    EXPECT_EQ(show->Length(), 3);

    // A vk of 0 checks the starting state without pressing. Trace: start at place 1 showing slide
    // 5; Right 2 shows 2; End 3 shows 4; Right 4 is the end-of-show screen, shown slide 0; Left
    // back to 3 shows 4; Home 1 shows 5; PageDown 2 shows 2.
    const struct {
        unsigned vk;
        int position;
        int shown;
    } steps[] = {{0, 1, 5},        {VK_RIGHT, 2, 2}, {VK_END, 3, 4}, {VK_RIGHT, 4, 0},
                 {VK_LEFT, 3, 4},  {VK_HOME, 1, 5},  {VK_NEXT, 2, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.vk);
        if (step.vk) press(step.vk, kShow);
        EXPECT_EQ(show->position, step.position);
        EXPECT_EQ(show->ShownSlide(), step.shown);
    }
    // Jumps are to places in the show; a slide moved in the deck stays the
    // one shown.
    EXPECT_FALSE(model.GotoShowSlide(show, 4));
    ASSERT_TRUE(model.GotoShowSlide(show, 3));
    ASSERT_TRUE(model.MoveSlide(deck, 4, 1));
    EXPECT_EQ(show->ShownSlide(), 1);
    EXPECT_EQ(show->SlideAt(2), 3) << "slide 2 is third in the deck now";
    // Esc ends the show, and the edit window takes the moved slide's new number, 1.
    press(VK_ESCAPE, kShow);
    EXPECT_FALSE(model.Show());
    EXPECT_EQ(deck->editSlide, 1) << "the edit window comes back on the slide the show ended on";
}

// A status goes through text, UTF-8 bytes and back; names with blanks, an equals sign and
// non-ASCII letters must come back unchanged.
TEST(StubProtocol, StatusAndKeysSurviveTheTripThroughText) {
    StubStatus status;
    status.processId = 4242;
    status.frameClass = L"PP9FRAMECLASS";
    status.presentations = {L"Vortr\u00E4ge = Talk.tdeck", L"b c.tdeck"};
    status.active = status.presentations[0];
    status.slideCount = 12;
    status.editSlide = 7;
    status.showRunning = true;
    status.showPresentation = status.active;
    status.showPosition = 3;
    status.showSlide = 9;
    status.screen = ShowScreen::White;
    const auto parsedReply = ParseReply(FromUtf8(ToUtf8(FormatReply(StatusReply(status)))));
    ASSERT_TRUE(parsedReply);
    const auto back = StatusFromReply(*parsedReply);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->processId, status.processId);
    EXPECT_EQ(back->frameClass, status.frameClass);
    EXPECT_EQ(back->presentations, status.presentations);
    EXPECT_EQ(back->active, status.active);
    EXPECT_EQ(back->slideCount, 12);
    EXPECT_EQ(back->editSlide, 7);
    EXPECT_TRUE(back->showRunning);
    EXPECT_EQ(back->showPresentation, status.active);
    EXPECT_EQ(back->showPosition, 3);
    EXPECT_EQ(back->showSlide, 9);
    EXPECT_EQ(back->screen, ShowScreen::White);
    EXPECT_TRUE(back->lastError.empty());

    const std::vector<KeyRecord> keys = {{0x74, true, KeyTarget::Frame}, {0x1B, false, KeyTarget::Show}};
    const auto keyReply = ParseReply(FormatReply(KeysReply(keys)));
    ASSERT_TRUE(keyReply);
    EXPECT_EQ(KeysFromReply(*keyReply), keys);

    // An error reply is the word error and its text; it parses to a failed reply, and no status
    // can be read from it.
    const auto error = ParseReply(L"error no such file C:\\x");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->ok);
    EXPECT_EQ(error->error, L"no such file C:\\x");
    EXPECT_FALSE(StatusFromReply(*error));
    // Text that is neither form gives no reply at all.
    EXPECT_FALSE(ParseReply(L"garbage"));
}

TEST(StubCommandLine, ReadsActionsFrameClassAndDecks) {
    // Option names are matched without regard to case, and the frame class value is upper-cased.
    const auto regserver = ParseStubOptions({L"/regserver", L"/frameclass", L"pp9frameclass"});
    EXPECT_EQ(regserver.action, StubOptions::Action::Register);
    EXPECT_EQ(regserver.frameClass, L"PP9FRAMECLASS");
    EXPECT_TRUE(regserver.error.empty());

    const auto launched = ParseStubOptions({L"/FrameClass", L"PP10FRAMECLASS", L"-Embedding"});
    EXPECT_EQ(launched.action, StubOptions::Action::Run);
    EXPECT_TRUE(launched.embedding);
    EXPECT_TRUE(launched.files.empty());

    // Arguments that are not options are kept as files, as given.
    const auto opened = ParseStubOptions({L"C:\\TALK.PPT", L"C:\\b c.tdeck"});
    EXPECT_EQ(opened.files, (std::vector<std::wstring>{L"C:\\TALK.PPT", L"C:\\b c.tdeck"}));

    // Rejected: /frameclass with no value, frame classes PP13FRAMECLASS and screenClass, and the
    // unknown option /s.
    for (const auto& bad : std::vector<std::vector<std::wstring>>{
             {L"/frameclass"}, {L"/frameclass", L"PP13FRAMECLASS"}, {L"/frameclass", L"screenClass"}, {L"/s"}}) {
        EXPECT_FALSE(ParseStubOptions(bad).error.empty()) << bad.back().c_str();
    }

    // The registered server command keeps the frame class through a path with blanks.
    const auto server = SplitCommandLine(ServerCommandLine(L"C:\\Program Files\\x\\POWERPNT.EXE", L"PP11FRAMECLASS"));
    ASSERT_EQ(server.size(), 3u);
    EXPECT_EQ(server[0], L"C:\\Program Files\\x\\POWERPNT.EXE");
    EXPECT_EQ(ParseStubOptions({server.begin() + 1, server.end()}).frameClass, L"PP11FRAMECLASS");
}

}  // namespace
}  // namespace telora::pptstub
