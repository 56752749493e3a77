// The handset's encoding of its commands, the decoding of the host's byte
// stream, and the simulator's command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TeloraOverCable.h"
#include "tools/handset/HandsetProtocol.h"
#include "tools/handset/SimCommand.h"

namespace telora::handset {
namespace {

// Bytes gives the UTF-16LE bytes with no terminator; Terminated adds one NUL unit, as the first
// encoding test shows.
std::string Bytes(std::wstring_view text) { return Utf16LeBytes(text); }
std::string Terminated(std::wstring_view text) { return EncodeCommand(text); }

using tests::Described;

// Feeds one decoder the stream split at the given ascending byte offsets, collects every message,
// and expects no bytes left pending; an empty cuts list sends the stream in one piece.
std::vector<std::wstring> DecodeInPieces(const std::string& stream, const std::vector<std::size_t>& cuts) {
    HostStreamDecoder decoder;
    std::vector<HostMessage> messages;
    std::size_t start = 0;
    for (std::size_t cut : cuts) {
        for (auto& m : decoder.Feed(std::string_view(stream).substr(start, cut - start))) messages.push_back(m);
        start = cut;
    }
    for (auto& m : decoder.Feed(std::string_view(stream).substr(start))) messages.push_back(m);
    EXPECT_EQ(decoder.PendingBytes(), 0u);
    return Described(messages);
}

TEST(HandsetEncoding, CommandsAndGreetingsGoOutAsUtf16LeWithOneNulUnit) {
    // Each unit goes out low byte first, and two zero bytes end the command: 2 units plus
    // terminator make 6 bytes.
    EXPECT_EQ(EncodeCommand(L"Ab"), std::string("A\0b\0\0\0", 6));
    // U+00E9 becomes E9 00 and U+4E2D becomes 2D 4E.
    EXPECT_EQ(EncodeCommand(L"\u00E9\u4E2D"), std::string("\xE9\x00\x2D\x4E\x00\x00", 6));
    EXPECT_EQ(EncodeCommand(L""), std::string("\0\0", 2));

    struct Case {
        std::vector<std::wstring> capabilities;
        std::wstring greeting;
    };
    // Without capabilities the greeting is bare; otherwise each capability follows a hyphen and a
    // blank ends the text.
    const Case cases[] = {
        {{}, L"KEMUTEST"},
        {{L"ESF"}, L"KEMUTEST-ESF "},
        {{L"ESF", L"X2"}, L"KEMUTEST-ESF-X2 "},
    };
    for (const auto& c : cases) EXPECT_EQ(GreetingText(c.capabilities), c.greeting);
}

// Everything the host can send, back to back, in the forms it takes on the wire.
std::string MixedHostStream() {
    std::string stream;
    for (int i = 0; i < 5; ++i) stream += Bytes(L"NEXT");  // the probe's answer: no terminator
    for (int i = 0; i < 5; ++i) stream += Terminated(L"NEXT");
    stream += Terminated(L"CURRENTWINDOW:FALSE");
    // The header announces 8 bytes, which are the 4 units of NEXT; they must come out as the slide
    // text, not as an eleventh NEXT.
    stream += Terminated(L"PPTFILE8>") + Bytes(L"NEXT");  // a payload is never framing
    // A header of zero bytes has an empty payload and is given out at once.
    stream += Terminated(L"PPTFILE0>");
    // The payload "1:\r" is 3 units, 6 bytes; Describe shows the carriage return as \r.
    stream += Terminated(L"PPTFILE6>") + Bytes(L"1:\r");
    stream += Terminated(L"SHAREPATH:TalksFILEPATH:C:\\\\Talks\\\\a.pptFILEPATH:FIVEEND");
    stream += Terminated(L"KEMUTEST");
    stream += Terminated(L"FILEPATH:END");
    return stream;
}

// The five unterminated NEXT and the five terminated ones come out alike.
const std::vector<std::wstring> kMixedHostMessages = {
    L"NEXT", L"NEXT", L"NEXT", L"NEXT", L"NEXT", L"NEXT", L"NEXT", L"NEXT", L"NEXT", L"NEXT",
    L"CURRENTWINDOW:FALSE",
    L"PPTFILE 8: NEXT",
    L"PPTFILE 0:",
    L"PPTFILE 6: 1:\\r",
    L"SHAREPATH:TalksFILEPATH:C:\\\\Talks\\\\a.pptFILEPATH:FIVEEND",
    L"KEMUTEST",
    L"FILEPATH:END",
};

TEST(HostStreamDecoder, GivesTheSameMessagesHoweverTheStreamIsCut) {
    const std::string stream = MixedHostStream();
    EXPECT_EQ(DecodeInPieces(stream, {}), kMixedHostMessages);
    // Every single cut point, then every byte fed on its own, so cuts fall inside units, inside
    // the NUL terminator and inside a payload.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        ASSERT_EQ(DecodeInPieces(stream, {cut}), kMixedHostMessages) << "cut at byte " << cut;
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(DecodeInPieces(stream, everyByte), kMixedHostMessages);
}

TEST(HostStreamDecoder, HoldsBackUnfinishedMessagesUntilTheirRestArrives) {
    HostStreamDecoder decoder;
    // Neither piece holds the NUL unit, so nothing is given out yet.
    EXPECT_TRUE(decoder.Feed(Bytes(L"CURRENTWIN")).empty());
    EXPECT_TRUE(decoder.Feed(Bytes(L"DOW:TRUE")).empty());
    EXPECT_EQ(Described(decoder.Feed(std::string("\0\0", 2))), std::vector<std::wstring>{L"CURRENTWINDOW:TRUE"});

    // A header announces its payload; nothing is given out until all of it is there.
    const std::wstring longText(16383, L'x');
    // 32766 bytes are the 16383 units of longText.
    EXPECT_TRUE(decoder.Feed(Terminated(L"PPTFILE32766>")).empty());
    EXPECT_TRUE(decoder.Feed(Bytes(longText.substr(0, 100))).empty());
    // The payload's rest and the following NEXT arrive in one piece and come out in order.
    const auto messages = decoder.Feed(Bytes(longText.substr(100)) + Terminated(L"NEXT"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], SlideTextMessage(longText));
    EXPECT_EQ(messages[0].byteCount, 32766u);
    EXPECT_EQ(messages[1], NextMessage());
    EXPECT_EQ(decoder.PendingBytes(), 0u);
}

TEST(HostStreamDecoder, TakesMalformedSlideTextHeadersAsPlainText) {
    // Each of these would make a handset wait for a payload the host never meant to send.
    for (const wchar_t* header : {L"PPTFILE>", L"PPTFILE024>", L"PPTFILE32768>", L"PPTFILE3>", L"PPTFILE2a>",
                                  L"PPTFILE24", L"PPTFILE-2>"}) {
        HostStreamDecoder decoder;
        // A FILEPATH:END follows each header; if the header were taken as announcing a payload,
        // those bytes would be taken as that payload instead of as a message.
        const auto messages = decoder.Feed(Terminated(header) + Terminated(L"FILEPATH:END"));
        EXPECT_EQ(Described(messages), (std::vector<std::wstring>{header, L"FILEPATH:END"})) << header;
    }
    // Well-formed headers give their byte count, zero included.
    EXPECT_EQ(ParseSlideTextHeader(L"PPTFILE24>"), 24);
    EXPECT_EQ(ParseSlideTextHeader(L"PPTFILE0>"), 0);
}

TEST(HostMessageText, DescribesEachKindOnOneLineAndMatchesPatterns) {
    // The 25 units of the text make 50 bytes.
    EXPECT_EQ(Describe(SlideTextMessage(L"<TITLES><a.ppt><1>< 1.Hi>")), L"PPTFILE 50: <TITLES><a.ppt><1>< 1.Hi>");
    // 11 units make 22 bytes; CR, LF and other control characters are shown escaped, so the
    // description stays on one line.
    EXPECT_EQ(Describe(SlideTextMessage(L"2:one\r\ntwo\x01")), L"PPTFILE 22: 2:one\\r\\ntwo\\x01");
    EXPECT_EQ(Describe(TextMessage(L"CURRENTWINDOW:FALSE")), L"CURRENTWINDOW:FALSE");

    struct Case {
        const wchar_t* described;
        const wchar_t* pattern;
        bool matches;
    };
    // Without a star the pattern must equal the whole line; a trailing star accepts any rest, but
    // the part before it must be there in full.
    const Case cases[] = {
        {L"NEXT", L"NEXT", true},
        {L"NEXT", L"NEX", false},
        {L"NEXT", L"NEXT ", false},
        {L"SHAREPATH:DemoFILEPATH:x", L"SHAREPATH:Demo*", true},
        {L"SHAREPATH:Dem", L"SHAREPATH:Demo*", false},
        {L"anything", L"*", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesPattern(c.described, c.pattern), c.matches) << c.described << " / " << c.pattern;
    }
}

TEST(SimCommandLine, ParsesEveryVerbWithItsArgumentsAndRejectsBadLines) {
    struct Case {
        const wchar_t* line;
        SimVerb verb;
        std::wstring text;
        DWORD milliseconds;
    };
    // A trailing \r is dropped, the closing blank of a send is kept, verbs match in any case, and
    // a final word is taken as milliseconds only when it is a number; otherwise expect falls back
    // to the 5000 passed in.
    const Case cases[] = {
        {L"", SimVerb::Nothing, L"", 0},
        {L"   # comment", SimVerb::Nothing, L"", 0},
        {L"send CURRENTWINDOW:\r", SimVerb::Send, L"CURRENTWINDOW:", 0},
        // The blank that ends a capability greeting must survive.
        {L"send KEMUTEST-ESF ", SimVerb::Send, L"KEMUTEST-ESF ", 0},
        {L"SEND TYPE:.PPT;.PPS;", SimVerb::Send, L"TYPE:.PPT;.PPS;", 0},
        {L"expect NEXT", SimVerb::Expect, L"NEXT", 5000},
        {L"expect CURRENTWINDOW:FALSE 800", SimVerb::Expect, L"CURRENTWINDOW:FALSE", 800},
        {L"expect PPTFILE 24: <TITLES>* 2000", SimVerb::Expect, L"PPTFILE 24: <TITLES>*", 2000},
        {L"expect PPTFILE 6: 1:x", SimVerb::Expect, L"PPTFILE 6: 1:x", 5000},
        {L"wait FILEPATH:END 3000", SimVerb::Wait, L"FILEPATH:END", 3000},
        {L"sleep 250", SimVerb::Sleep, L"", 250},
        {L"quit", SimVerb::Quit, L"", 0},
        {L"send", SimVerb::Invalid, L"", 0},
        {L"expect", SimVerb::Invalid, L"", 0},
        {L"sleep soon", SimVerb::Invalid, L"", 0},
        {L"dance", SimVerb::Invalid, L"", 0},
        {L"greet esf-", SimVerb::Invalid, L"", 0},
    };
    for (const auto& c : cases) {
        const SimCommand command = ParseSimCommand(c.line, 5000);
        EXPECT_EQ(command.verb, c.verb) << c.line;
        EXPECT_EQ(command.text, c.text) << c.line;
        EXPECT_EQ(command.milliseconds, c.milliseconds) << c.line;
        if (c.verb == SimVerb::Invalid) {
            EXPECT_FALSE(command.error.empty()) << c.line;
        }
    }

    // A bare greet leaves the capabilities unset; a word gives them split at hyphens and
    // upper-cased, and "plain" gives an explicit empty list.
    const SimCommand plain = ParseSimCommand(L"greet", 5000);
    EXPECT_FALSE(plain.explicitCapabilities);
    const SimCommand esf = ParseSimCommand(L"greet esf-x2", 5000);
    EXPECT_TRUE(esf.explicitCapabilities);
    EXPECT_EQ(esf.capabilities, (std::vector<std::wstring>{L"ESF", L"X2"}));
    const SimCommand none = ParseSimCommand(L"greet plain", 5000);
    EXPECT_TRUE(none.explicitCapabilities);
    EXPECT_TRUE(none.capabilities.empty());
}

}  // namespace
}  // namespace telora::handset
