// The pure text logic of the handset protocol and of the host's command line:
// what a received text becomes, which command it is, how a greeting and a
// "LIB:" command are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/app/CommandLine.h"
#include "host/core/HandsetText.h"
#include "host/link/SerialLink.h"
#include "host/protocol/CommandText.h"
#include "host/protocol/PluginHost.h"

namespace telora {
namespace {

// What the reader makes of a text the handset sent, terminator included.
std::wstring Received(const std::wstring& sent) {
    // Two spare units beyond the text: the first is the terminator that the byte count covers, the
    // second stays zero behind it.
    std::vector<wchar_t> buffer(sent.size() + 2, L'\0');
    std::copy(sent.begin(), sent.end(), buffer.begin());
    // The count is in bytes and includes the terminator unit. For "KEMUTEST" that is (8 + 1) *
    // sizeof(wchar_t), which is 18 bytes where wchar_t has two bytes as on Windows.
    PrepareReceivedText(buffer.data(), static_cast<int>((sent.size() + 1) * sizeof(wchar_t)));
    return buffer.data();
}

TEST(Greeting, IsReadFromTheUpperCasedTextAndSetsEsfOnlyFromTheCapabilityList) {
    struct Case {
        const wchar_t* sent;
        int accepted;
        int esf;
    } cases[] = {
        {L"KEMUTEST", 1, 0},
        {L"kemutest", 1, 0},
        {L"hello KEMUTEST there", 1, 0},
        {L"KEMUTEST-ESF-X rest", 1, 1},
        {L"kemutest-x-esf rest", 1, 1},
        {L"KEMUTEST-ESF", 0, 0},          // a capability list needs its closing blank
        {L"KEMUTEST-X ESF", 1, 0},        // ESF after the blank is not a capability
        {L"KEMUTEST-X rest-ESF now", 1, 0},
        {L"KEMUTEST- ", 1, 0},
    };
    // Every case, including the refused ones, must still classify as Greeting. "KEMUTEST-ESF" with
    // no closing blank is a greeting by kind, yet ParseHandshake returns 0 for it.
    for (const auto& c : cases) {
        // Narrows each unit to one char, which is readable here because every case is ASCII.
        SCOPED_TRACE(testing::Message() << "sent: " << std::string(c.sent, c.sent + std::wcslen(c.sent)));
        const std::wstring text = Received(c.sent);
        // The lower-case cases pass only because Received upper-cases ASCII letters before
        // classification.
        EXPECT_EQ(ClassifyCommand(text.c_str(), false), CommandKind::Greeting);
        // A greeting without ESF must clear what an earlier one announced.
        SerialLink link;
        // Starting from true makes each esf 0 case prove that the parse clears the flag rather
        // than merely leaving it unset.
        link.SetEsfCapability(true);
        EXPECT_EQ(ParseHandshake(text.c_str(), link), c.accepted);
        EXPECT_EQ(link.esfCapability(), c.esf);
    }
}

TEST(Classification, TakesTheFirstMatchingRuleInItsFixedOrder) {
    struct Case {
        const wchar_t* sent;
        bool esf;
        CommandKind kind;
    } cases[] = {
        {L"LIB:KEMUTEST.DLL,X", false, CommandKind::Greeting},
        {L"KEMUTEST KEMUSTOP", true, CommandKind::Greeting},
        {L"KEMUSTOP", true, CommandKind::ListingStop},
        {L"lib:a.dll,kemustop", true, CommandKind::ListingStop},
        {L"KEMUSTOP", false, CommandKind::Presentation},  // without ESF it is no stop
        {L"LIB:A.DLL,KEMUSTOP", false, CommandKind::Binding},
        {L"CURRENTWINDOW:KEMUSTOP", false, CommandKind::WindowQuery},
        {L"lib:a.dll,b", false, CommandKind::Binding},
        {L"currentwindow:", false, CommandKind::WindowQuery},
        {L"type:", false, CommandKind::ListingStart},
        {L"TYPE:PPT;PPS", true, CommandKind::ListingStart},
        {L" TYPE:PPT", false, CommandKind::Presentation},  // prefixes count only at the start
        {L"X CURRENTWINDOW:", false, CommandKind::Presentation},
        {L"<ppt>", false, CommandKind::Presentation},
        {L"", false, CommandKind::Presentation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sent: " << std::string(c.sent, c.sent + std::wcslen(c.sent))
                                        << " esf " << c.esf);
        // Each text goes through Received, so "lib:" and "kemustop" arrive upper-cased.
        // "LIB:KEMUTEST.DLL,X" yields Greeting, not Binding, so the greeting rule wins over the
        // "LIB:" prefix. "KEMUSTOP" yields ListingStop only when esf is true and falls through to
        // Presentation otherwise.
        EXPECT_EQ(ClassifyCommand(Received(c.sent).c_str(), c.esf), c.kind);
    }
}

TEST(Classification, SlideTextMarkersAreFoundAnywhereAndKeptApart) {
    struct Case {
        const wchar_t* sent;
        bool opens;
        bool closes;
    } cases[] = {
        {L"<PPT>", true, false},
        {L"PPTFRAME,39<ppt>", true, false},
        {L"x<NOPPT>", false, true},
        {L"<PPT>x<NOPPT>", true, true},
        {L"PPT NOPPT", false, false},
    };
    for (const auto& c : cases) {
        const std::wstring text = Received(c.sent);
        // "<NOPPT>" holds "PPT>" but not "<PPT>", so it closes without opening. "PPT NOPPT" has no
        // angle brackets and does neither. The text size is streamed so a failure shows how long
        // the prepared text was.
        EXPECT_EQ(OpensSlideText(text.c_str()), c.opens) << text.size();
        EXPECT_EQ(ClosesSlideText(text.c_str()), c.closes) << text.size();
    }
}

TEST(ReceivedText, EndsAfterTheLastWholeUnitAndUpperCasesOnlyAsciiLetters) {
    // Filled with a non-zero unit, so a missing terminator shows.
    std::vector<wchar_t> buffer(8, L'#');
    const std::wstring sent = L"az\u00e4\u00df{";
    std::copy(sent.begin(), sent.end(), buffer.begin());

    // Eleven bytes are five two-byte units and a stray byte. The terminator lands on unit five,
    // replacing '{'s neighbour '#'. Only 'a' and 'z' change case; the umlaut, sharp s and brace
    // stay as they are.
    PrepareReceivedText(buffer.data(), 11);  // five whole units and one odd byte
    EXPECT_EQ(std::wstring(buffer.data()), L"AZ\u00e4\u00df{");

    // Three bytes make one whole unit, so the terminator goes at index 1. The buffer already holds
    // 'A' from the call above.
    PrepareReceivedText(buffer.data(), 3);
    EXPECT_EQ(std::wstring(buffer.data()), L"A");

    // Zero bytes put the terminator at index 0, giving the empty text.
    PrepareReceivedText(buffer.data(), 0);
    EXPECT_EQ(std::wstring(buffer.data()), L"");

    // A full read of 1024 units ends inside the 1025-unit buffer.
    std::vector<wchar_t> full(1025, L'q');
    // 2048 bytes are 1024 units, so the terminator is written at index 1024, the last slot of the
    // 1025-unit buffer.
    PrepareReceivedText(full.data(), 2048);
    EXPECT_EQ(full[1024], L'\0');
    EXPECT_EQ(std::wstring(full.data()), std::wstring(1024, L'Q'));
}

TEST(BindCommand, SplitsAtTheFirstCommaWithoutTrimming) {
    struct Case {
        const wchar_t* text;
        const wchar_t* module;
        const wchar_t* exportName;
    } cases[] = {
        {L"LIB:TELORADLL.DLL,ZEDU_DIVERIZERAZEVAZ", L"TELORADLL.DLL", L"ZEDU_DIVERIZERAZEVAZ"},
        {L"LIB:A.DLL ,B ", L"A.DLL ", L"B "},
        {L"LIB:A.DLL,B,C", L"A.DLL", L"B,C"},
        {L"LIB:A.DLL,", L"A.DLL", L""},
        {L"LIB:,B", L"", L"B"},
        {L"LIB:A.DLL", L"", L"LIB:A.DLL"},  // no comma: nothing to load, the whole text as export
    };
    for (const auto& c : cases) {
        // The module is what lies between "LIB:" and the first comma, and the export name is
        // everything after it. "LIB:A.DLL,B,C" splits into "A.DLL" and "B,C", with blanks kept on
        // both sides.
        const BindCommand command = SplitBindCommand(c.text);
        EXPECT_EQ(command.module, c.module);
        EXPECT_EQ(command.exportName, c.exportName);
    }
}

TEST(BindCommand, ExportNameMustFitWithItsTerminator) {
    char buffer[kExportNameBufferBytes];
    // 1023 characters plus the terminator fit the buffer, and the ANSI copy matches character for
    // character.
    EXPECT_TRUE(ExportNameToAnsi(std::wstring(1023, L'A'), buffer));
    EXPECT_EQ(std::string(buffer), std::string(1023, 'A'));
    // 1024 characters would need one byte more than the buffer holds, so the conversion refuses.
    EXPECT_FALSE(ExportNameToAnsi(std::wstring(1024, L'A'), buffer));
    EXPECT_TRUE(ExportNameToAnsi(L"", buffer));
    // An empty name still succeeds and writes just the terminator.
    EXPECT_EQ(buffer[0], '\0');
}

TEST(HostCommandLine, TakesNothingOrPortShareAndPhonePortAndRejectsEverythingElse) {
    struct Case {
        std::vector<const wchar_t*> arguments;
        bool ok;
        int port;
        const wchar_t* share;  // null: not given
        // The two defaulted members let most cases omit them, so a refused case needs only its
        // first four fields.
        int phonePort = 0;
        const char* viewKey = "";
    } cases[] = {
        {{L"--port", L"12"}, true, 12, nullptr},
        {{L"--share", L"C:\\talks", L"--port", L"255"}, true, 255, L"C:\\talks"},
        {{}, true, 0, nullptr},  // the program as the user starts it
        {{L"--share", L"C:\\talks"}, false, 0, nullptr},
        {{L"--port"}, false, 0, nullptr},
        {{L"--port", L"0"}, false, 0, nullptr},
        {{L"--port", L"256"}, false, 0, nullptr},
        {{L"--port", L"12x"}, false, 0, nullptr},
        {{L"--port", L"-3"}, false, 0, nullptr},
        {{L"--port", L"99999999999"}, false, 0, nullptr},
        {{L"--port", L"12", L"--port", L"13"}, false, 0, nullptr},
        {{L"--port", L"12", L"--share"}, false, 0, nullptr},
        {{L"--port", L"12", L"--share", L""}, false, 0, nullptr},
        {{L"--Port", L"12"}, false, 0, nullptr},
        {{L"--port", L"12", L"extra"}, false, 0, nullptr},
        {{L"--phone-port", L"9000"}, true, 0, nullptr, 9000},  // a plain start whose remote listens elsewhere
        {{L"--port", L"12", L"--phone-port", L"65527"}, true, 12, nullptr, 65527},
        {{L"--phone-port", L"1023"}, false, 0, nullptr},
        {{L"--phone-port", L"65528"}, false, 0, nullptr},
        {{L"--phone-port", L"9000x"}, false, 0, nullptr},
        {{L"--phone-port", L"9000", L"--phone-port", L"9001"}, false, 0, nullptr},
        // The tests' own key for the pairing view; a plain start makes its own.
        {{L"--phone-port", L"9000", L"--phone-view-key", L"0123456789abcdef0123456789abcdef"}, true, 0, nullptr, 9000,
         "0123456789abcdef0123456789abcdef"},
        {{L"--phone-view-key", L"0123456789abcdef0123456789abcdef"}, false, 0, nullptr},
        {{L"--phone-port", L"9000", L"--phone-view-key", L"0123456789ABCDEF0123456789ABCDEF"}, false, 0, nullptr},
        {{L"--phone-port", L"9000", L"--phone-view-key", L"0123456789abcdef"}, false, 0, nullptr},
        {{L"--phone-port", L"9000", L"--phone-view-key", L""}, false, 0, nullptr},
    };
    // The trace uses the case index because the argument vector cannot be streamed into the
    // message directly.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        HostOptions options;
        std::wstring error;
        // The cases bear out these rules. --port accepts 1 to 255, and --share is refused without
        // --port. --phone-port accepts 1024 to 65527. A repeated option, trailing text, a
        // wrong-case option name or a missing value is refused. --phone-view-key is accepted only
        // with --phone-port and only in the 32-character lower-case form shown.
        const bool ok = ParseHostArguments(static_cast<int>(c.arguments.size()), c.arguments.data(), options, error);
        EXPECT_EQ(ok, c.ok);
        // On refusal only a non-empty error message is required; the options are not compared.
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.port, c.port);
        // shareGiven must follow whether --share appeared, and an absent share leaves shareRoot
        // empty.
        EXPECT_EQ(options.shareGiven, c.share != nullptr);
        EXPECT_EQ(options.shareRoot, c.share ? c.share : L"");
        EXPECT_EQ(options.phonePort, c.phonePort);
        EXPECT_EQ(options.phoneViewKey, c.viewKey);
    }
}

}  // namespace
}  // namespace telora
