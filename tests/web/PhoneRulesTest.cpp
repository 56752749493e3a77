// The web server's checks before anything acts on a request (Host, Origin,
// loopback peer, the token's header, the browser's name, bodies) and the judge of what a phone may
// send, with the listed paths it learns from the host's own listing texts;
// the pointer's body and where a slide's fractions land on the show.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/Utf8Text.h"
#include "host/protocol/ListingFormat.h"
#include "host/web/PhoneCommands.h"
#include "host/web/PhonePointer.h"
#include "host/web/PhoneRequest.h"

namespace telora {

// gtest finds this overload by argument-dependent lookup, because it sits in the same namespace as
// ScreenSpot. It uses the overload to print a spot as "(x, y)" when an EXPECT_EQ on spots fails.
// Without it, a failure would show the struct's raw bytes.
void PrintTo(const ScreenSpot& spot, std::ostream* out) { *out << "(" << spot.x << ", " << spot.y << ")"; }

namespace {

using Paths = std::vector<std::wstring>;

TEST(PhoneRequest, HostMustNameThisPcAndTheServersPort) {
    // A misconfigured list must not let a name or an empty host in either.
    const std::vector<std::string> lan = {"192.168.1.20", "10.0.0.5", "", "evil.com"};
    // Each row holds a Host header, the port the server listens on, and the expected kind.
    // Loopback names in any letter case and listed LAN addresses pass, and only with a plain
    // decimal port equal to the server's. Refused rows cover a wrong, missing, zero-padded or
    // doubled port, blanks at either end, userinfo, a trailing dot, the bracketed IPv6 form,
    // zero-padded octets, and addresses one step from a listed one. The list's empty and
    // non-address entries must never let a matching Host through.
    const struct {
        const char* host;
        int port;
        HostKind kind;
    } cases[] = {
        {"127.0.0.1:8642", 8642, HostKind::Loopback},
        {"localhost:8642", 8642, HostKind::Loopback},
        {"LocalHost:8645", 8645, HostKind::Loopback},
        {"192.168.1.20:8642", 8642, HostKind::Lan},
        {"10.0.0.5:8649", 8649, HostKind::Lan},
        {"127.0.0.1:8642", 8643, HostKind::Refused},
        {"127.0.0.1:8642.evil.com", 8642, HostKind::Refused},
        {"evil.com", 8642, HostKind::Refused},
        {"evil.com:8642", 8642, HostKind::Refused},
        {":8642", 8642, HostKind::Refused},
        {"", 8642, HostKind::Refused},
        {"127.0.0.1:80", 8642, HostKind::Refused},
        {"127.0.0.1", 8642, HostKind::Refused},
        {"127.0.0.1:08642", 8642, HostKind::Refused},
        {"127.0.0.1:8642 ", 8642, HostKind::Refused},
        {" 127.0.0.1:8642", 8642, HostKind::Refused},
        {"127.0.0.1:8642:8642", 8642, HostKind::Refused},
        {"[::1]:8642", 8642, HostKind::Refused},
        {"user@127.0.0.1:8642", 8642, HostKind::Refused},
        {"127.0.0.1@evil.com:8642", 8642, HostKind::Refused},
        {"localhost.:8642", 8642, HostKind::Refused},
        {"192.168.1.20.:8642", 8642, HostKind::Refused},
        {"127.0.0.2:8642", 8642, HostKind::Refused},
        {"192.168.1.21:8642", 8642, HostKind::Refused},
        {"192.168.001.020:8642", 8642, HostKind::Refused},
        {"localhost.evil.com:8642", 8642, HostKind::Refused},
    };
    // Each row is checked twice: ClassifyHost must give the kind, and HostAllowed must be true
    // exactly when that kind is not Refused. The message names host and port so a failing row can
    // be found.
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyHost(c.host, c.port, lan), c.kind) << c.host << " port " << c.port;
        EXPECT_EQ(HostAllowed(c.host, c.port, lan), c.kind != HostKind::Refused) << c.host;
    }
    // A host of 10000 digits before a valid port must still be refused like any unknown name,
    // whatever its length.
    EXPECT_EQ(ClassifyHost(std::string(10000, '1') + ":8642", 8642, lan), HostKind::Refused);
}

TEST(PhoneRequest, OriginIsAbsentOrExactlyThisHostOverHttp) {
    const std::string host = "192.168.1.20:8642";
    const struct {
        std::optional<std::string_view> origin;
        bool allowed;
    } cases[] = {
        {std::nullopt, true},
        {"http://192.168.1.20:8642", true},
        {"http://evil.com", false},
        {"null", false},
        {"", false},
        {"https://192.168.1.20:8642", false},
        {"http://192.168.1.20:8642/", false},
        {"http://192.168.1.20:86420", false},
        {"http://192.168.1.20", false},
        {"http://localhost:8642", false},  // another name of the same PC is another origin
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OriginAllowed(c.origin, host), c.allowed) << c.origin.value_or("(none)");
    }
    EXPECT_FALSE(OriginAllowed(std::string_view("http://"), ""));
}

TEST(PhoneRequest, LoopbackIsOnlyThe127NetworkAndIpv6Loopback) {
    // Loopback is any dotted quad whose first octet is 127, plus "::1" and the IPv4-mapped form of
    // a 127 address with its prefix in either case. The refused rows show a strict parse: exactly
    // four octets, each 0 to 255 without leading zeros, no blanks, no names, and "::2" is not
    // loopback.
    const struct {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},        {"127.1.2.3", true},         {"127.255.255.255", true},
        {"::1", true},              {"::ffff:127.0.0.1", true},  {"::FFFF:127.0.0.1", true},
        {"128.0.0.1", false},       {"192.168.1.20", false},     {"::ffff:192.168.1.2", false},
        {"", false},                {"127.0.0.1 ", false},       {"1127.0.0.1", false},
        {"127.0.0", false},         {"127.0.0.1.5", false},      {"127.0.0.01", false},
        {"127.0.0.256", false},     {"localhost", false},        {"::2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLoopback(c.address), c.loopback) << c.address;
}

TEST(PhoneRequest, TokenComesOnlyFromABearerAuthorization) {
    // The token is 32 lowercase hex characters. Rows then try it with one character more, one
    // fewer, and in upper case, and each of those must give an empty string.
    const std::string token = "0123456789abcdef0123456789abcdef";
    // Accepted: the scheme "Bearer" in any case, at least one blank or tab before the token, and
    // blanks around the whole value. Refused: no separator, quotes, two tokens, another scheme, a
    // cookie-style pair, a bare token, or a header padded past what is read at all (9000 trailing
    // blanks). Every refusal gives an empty string, never a partial token.
    const struct {
        std::string header;
        std::string token;
    } cases[] = {
        {"Bearer " + token, token},
        {"bearer " + token, token},  // the scheme in any case
        {"BEARER\t" + token, token},
        {"  Bearer   " + token + "  ", token},
        {"Bearer " + token + "0", ""},
        {"Bearer " + token.substr(1), ""},
        {"Bearer 0123456789ABCDEF0123456789ABCDEF", ""},
        {"Bearer " + token + " " + token, ""},
        {"Bearer\"" + token + "\"", ""},
        {"Bearer" + token, ""},
        {"Basic " + token, ""},
        {"telora=" + token, ""},  // what a cookie held
        {token, ""},
        {"Bearer ", ""},
        {"Bearer", ""},
        {"", ""},
        {"Bearer " + token + std::string(9000, ' '), ""},  // longer than any header is taken
    };
    // The message shows at most 80 characters so the 9000-blank row stays readable.
    for (const auto& c : cases) {
        EXPECT_EQ(TokenFromAuthorization(c.header), c.token) << c.header.substr(0, 80);
    }
}

TEST(PhoneRequest, BrowserNameIsShortAndFromAFixedSet) {
    // Each agent maps to a name from a fixed set, browser then platform, and anything unrecognised
    // becomes "Browser". Agents carry several browser tokens at once, so the rows pin that a
    // vendor token or a trailing suffix wins over the generic token it sits beside. The headless
    // agent gets the plain name with its platform. A bare token with no platform gives the browser
    // alone, and markup around a platform word still gives the fallback.
    const struct {
        const char* userAgent;
        const char* name;
    } cases[] = {
        {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Mobile "
         "Safari/537.36",
         "Chrome on Android"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "Version/17.5 Mobile/15E148 Safari/604.1",
         "Safari on iPhone"},
        {"Mozilla/5.0 (Android 14; Mobile; rv:127.0) Gecko/127.0 Firefox/127.0", "Firefox on Android"},
        {"Mozilla/5.0 (Linux; Android 14; SAMSUNG SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
         "SamsungBrowser/25.0 Chrome/121.0.0.0 Mobile Safari/537.36",
         "Samsung Internet on Android"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "CriOS/126.0.6478.54 Mobile/15E148 Safari/604.1",
         "Chrome on iPhone"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "FxiOS/127.0 Mobile/15E148 Safari/605.1.15",
         "Firefox on iPhone"},
        {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Mobile "
         "Safari/537.36 EdgA/126.0.0.0",
         "Edge on Android"},
        {"Mozilla/5.0 (iPad; CPU OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 "
         "Mobile/15E148 Safari/604.1",
         "Safari on iPad"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 "
         "Safari/537.36",
         "Chrome on Windows"},
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/126.0.0.0 "
         "Safari/537.36",
         "Chrome on Linux"},
        {"Chrome/1.0", "Chrome"},
        {"curl/8.5.0", "Browser"},
        {"", "Browser"},
        {"<script>alert(1)</script> Android", "Browser"},
    };
    // Besides the exact name, every result must fit kBrowserNameMaxBytes.
    for (const auto& c : cases) {
        const std::string name = BrowserName(c.userAgent);
        EXPECT_EQ(name, c.name) << c.userAgent;
        EXPECT_LE(name.size(), kBrowserNameMaxBytes);
    }
    // A 9000-byte agent ends with recognisable tokens yet must still get the fallback name.
    EXPECT_EQ(BrowserName(std::string(9000, 'x') + " Chrome/1 Android"), "Browser");
}

TEST(PhoneRequest, CommandBodyIsStrictUtf8OfAtMost1024UnitsWithoutNul) {
    // 512 four-byte characters decode to 512 surrogate pairs, exactly 1024 units, so this is the
    // largest such body accepted (checked after the loop).
    std::string emoji512;
    for (int i = 0; i < 512; ++i) emoji512 += "\xF0\x9F\x98\x80";
    std::string euro1024;
    for (int i = 0; i < 1024; ++i) euro1024 += "\xE2\x82\xAC";
    // The refusal is "" when the body is accepted, otherwise "not-utf8", "nul" or "too-long", and
    // text is empty whenever the body is refused. Rows reject overlong forms, encoded surrogates,
    // code points past U+10FFFF, cut-short sequences, stray continuation bytes and invalid lead
    // bytes, so no alternate spelling of a character gets through. The limit counts UTF-16 units,
    // not bytes: 1024 three-byte characters (3072 bytes) pass, while 512 pairs plus one 'a' make
    // 1025 units and fail.
    const struct {
        std::string body;
        const char* refusal;
        std::wstring text;  // when accepted
    } cases[] = {
        {"PP11FRAMECLASS:0X27", "", L"PP11FRAMECLASS:0X27"},
        {"", "", L""},
        {"caf\xC3\xA9", "", L"caf\u00e9"},
        {"\xF0\x9F\x98\x80", "", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"\xC0\xAF", "not-utf8", L""},              // "/" in two bytes
        {"\xE0\x80\xAF", "not-utf8", L""},          // "/" in three
        {"\xF0\x80\x80\xAF", "not-utf8", L""},      // "/" in four
        {"\xC1\xBF", "not-utf8", L""},
        {"\xED\xA0\x80", "not-utf8", L""},          // a high surrogate
        {"\xED\xBF\xBF", "not-utf8", L""},          // a low surrogate
        {"\xF4\x90\x80\x80", "not-utf8", L""},      // past U+10FFFF
        {"\xE2\x82", "not-utf8", L""},              // cut short
        {"\x80", "not-utf8", L""},
        {"\xFF", "not-utf8", L""},
        {std::string("a\0b", 3), "nul", L""},
        {std::string(1024, 'a'), "", std::wstring(1024, L'a')},
        {std::string(1025, 'a'), "too-long", L""},
        {euro1024, "", std::wstring(1024, L'\u20ac')},
        {euro1024 + "\xE2\x82\xAC", "too-long", L""},
        {emoji512 + "a", "too-long", L""},           // 1025 units from 513 characters
        {std::string(100000, 'a'), "too-long", L""},
    };
    // Messages show at most 40 bytes so the 100000-byte row stays short.
    for (const auto& c : cases) {
        const PhoneBodyText body = PhoneTextFromBody(c.body);
        EXPECT_EQ(body.refusal, c.refusal) << c.body.substr(0, 40);
        EXPECT_EQ(body.text, c.text) << c.body.substr(0, 40);
    }
    // ok() must hold at exactly 1024 units built from pairs, just below the emoji512 + "a"
    // refusal.
    EXPECT_TRUE(PhoneTextFromBody(emoji512).ok());
}

TEST(PhoneRequest, PairBodyHoldsExactlyOneCodeOrSecretString) {
    using Kind = PairRequest::Kind;
    // A pair body must be one JSON object with exactly one member, "code" or "secret", whose value
    // is a string. Keys are case-sensitive, and blanks around tokens are allowed. Trailing text, a
    // second member, a number or array value, an unclosed object, invalid UTF-8 inside the string,
    // a 65-character value, or a valid object padded past the size limit all give Kind::None with
    // an empty value.
    const struct {
        std::string body;
        Kind kind;
        const char* value;
    } cases[] = {
        {R"({"code":"123456"})", Kind::Code, "123456"},
        {R"( { "code" : "12" } )", Kind::Code, "12"},
        {R"({"secret":"00112233445566778899aabbccddeeff"})", Kind::Secret, "00112233445566778899aabbccddeeff"},
        {R"({"code":123456})", Kind::None, ""},
        {R"({"code":["123456"]})", Kind::None, ""},
        {R"({"code":"1","secret":"2"})", Kind::None, ""},
        {R"({"code":"1","x":1})", Kind::None, ""},
        {R"({"Code":"123456"})", Kind::None, ""},
        {R"({"token":"123456"})", Kind::None, ""},
        {R"({})", Kind::None, ""},
        {R"(["code","123456"])", Kind::None, ""},
        {R"("123456")", Kind::None, ""},
        {R"({"code":"123456"} x)", Kind::None, ""},
        {R"({"code":"123456")", Kind::None, ""},
        {"{\"code\":\"12\xC0\xAF\"}", Kind::None, ""},
        {"{\"code\":\"" + std::string(65, '1') + "\"}", Kind::None, ""},
        {"{\"code\":\"1\"}" + std::string(4096, ' '), Kind::None, ""},  // over the body limit, though JSON
        {"", Kind::None, ""},
    };
    for (const auto& c : cases) {
        const PairRequest request = ReadPairRequest(c.body);
        EXPECT_EQ(request.kind, c.kind) << c.body.substr(0, 60);
        EXPECT_EQ(request.value, c.value) << c.body.substr(0, 60);
    }
}

TEST(Utf8Text, EncodingGivesValidUtf8ForAnyUnits) {
    // EncodeUtf8 must turn a well-formed surrogate pair into one four-byte character, each
    // unpaired surrogate into U+FFFD (EF BF BD), and keep NUL. In the reversed-pair row, the low
    // unit comes first with no high before it, and the high that follows has no low after it, so
    // both are replaced.
    const struct {
        std::wstring units;
        std::string bytes;
    } cases[] = {
        {L"abc", "abc"},
        {L"caf\u00e9 \u20ac", "caf\xC3\xA9 \xE2\x82\xAC"},
        {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
        {std::wstring{wchar_t(0xD800)}, "\xEF\xBF\xBD"},                     // high alone
        {std::wstring{wchar_t(0xDC00), L'a'}, "\xEF\xBF\xBD" "a"},            // low alone
        {std::wstring{wchar_t(0xD800), L'a'}, "\xEF\xBF\xBD" "a"},            // high, then no low
        {std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // in the wrong order
        {std::wstring(1, L'\0'), std::string(1, '\0')},
    };
    // DecodeUtf8 must accept every output, so the encoder never emits bytes the decoder rejects,
    // whatever units it is given.
    for (const auto& c : cases) {
        const std::string bytes = EncodeUtf8(c.units);
        EXPECT_EQ(bytes, c.bytes);
        std::wstring back;
        EXPECT_TRUE(DecodeUtf8(bytes, back));
    }
}

// The listing as the host's folder listing writes it, read back.
TEST(ListedPaths, ListingTextReadsBackIntoTheListedPaths) {
    // The shares include a drive root, a UNC path and one with no entries. The UNC case also has a
    // non-ASCII name and a path ending in a backslash, and both must come back unchanged through
    // ListingEntry.
    const struct {
        const wchar_t* share;
        Paths paths;
    } cases[] = {
        {L"C:\\Talks", Paths{L"C:\\Talks\\a.ppt", L"C:\\Talks\\Sub Dir\\Deck Two.pptx"}},
        {L"C:\\", Paths{L"C:\\a.ppt"}},
        {L"\\\\server\\share", Paths{L"\\\\server\\share\\caf\u00e9.ppt", L"\\\\server\\share\\x\\"}},
        {L"D:\\Empty", Paths{}},
    };
    for (const auto& c : cases) {
        std::wstring message = ListingHeader(c.share);
        for (const auto& path : c.paths) message += ListingEntry(path);
        EXPECT_EQ(ListedPathsFromListing(message), c.paths) << message;
        // The same entries as a batch that continues a listing, with its end.
        std::wstring batch;
        for (const auto& path : c.paths) batch += ListingEntry(path);
        // With no entries the batch would be only kBatchEnd, so the batch form is checked only for
        // shares that list paths.
        if (!batch.empty()) {
            EXPECT_EQ(ListedPathsFromListing(batch + kBatchEnd), c.paths) << batch;
        }
    }
}

TEST(ListedPaths, TextsThatAreNoListingOrNoEntryGiveNoPath) {
    // Without a header no path is read, even when an entry marker appears, as the slide-report row
    // shows. On the wire the listing doubles each backslash: "C:\\\\T\\\\a.ppt" in source is
    // C:\\T\\a.ppt in the text and reads back as C:\T\a.ppt. An entry holding a single backslash,
    // including one that ends in a backslash, is dropped on its own while the other entries are
    // kept.
    const struct {
        std::wstring message;
        Paths paths;
    } cases[] = {
        {kListingEnd, Paths{}},
        {L"KEMUTEST", Paths{}},
        {L"CURRENTWINDOW:TRUE", Paths{}},
        {L"", Paths{}},
        {L"3:FILEPATH:C:\\\\x.ppt", Paths{}},  // a slide report that quotes a listing
        {L"SHAREPATH:TFILEPATH:FILEPATH:C:\\\\T\\\\a.ppt", Paths{L"C:\\T\\a.ppt"}},
        // A lone backslash is not what the listing writes: that entry goes.
        {L"SHAREPATH:TFILEPATH:C:\\T\\b.pptFILEPATH:C:\\\\T\\\\a.ppt", Paths{L"C:\\T\\a.ppt"}},
        {L"SHAREPATH:TFILEPATH:C:\\\\T\\\\c\\", Paths{}},
    };
    for (const auto& c : cases) EXPECT_EQ(ListedPathsFromListing(c.message), c.paths) << c.message;
}

// A text with a header drops every path held before it. Entries closed by kBatchEnd join the
// current set instead.
TEST(ListedPaths, EachListingReplacesTheOneBeforeAndItsBatchesAdd) {
    ListedPaths listed;
    listed.TakeHostText(ListingHeader(L"C:\\T") + ListingEntry(L"C:\\T\\a.ppt") + ListingEntry(L"C:\\T\\b.ppt"));
    // A text that is no listing must leave the set unchanged; the next checks rely on that.
    listed.TakeHostText(L"KEMUTEST");
    EXPECT_TRUE(listed.Contains(L"C:\\T\\a.ppt"));
    // Contains folds only the ASCII letters a to z; the command rows show é and É staying
    // distinct.
    EXPECT_TRUE(listed.Contains(L"c:\\t\\B.PPT"));  // a to z in any case

    listed.TakeHostText(ListingHeader(L"D:\\U") + ListingEntry(L"D:\\U\\c.ppt"));
    EXPECT_FALSE(listed.Contains(L"C:\\T\\a.ppt"));
    EXPECT_TRUE(listed.Contains(L"D:\\U\\c.ppt"));

    listed.TakeHostText(ListingEntry(L"D:\\U\\d.ppt") + kBatchEnd);
    // kListingEnd closes the listing without removing what it gathered, so c.ppt and d.ppt are
    // both still held.
    listed.TakeHostText(kListingEnd);
    EXPECT_TRUE(listed.Contains(L"D:\\U\\c.ppt"));
    EXPECT_TRUE(listed.Contains(L"D:\\U\\d.ppt"));

    // Clear empties the set, so no path is contained until the next listing arrives.
    listed.Clear();
    EXPECT_FALSE(listed.Contains(L"D:\\U\\c.ppt"));
}

// Each test starts with three listed paths under C:\Talks: one plain, one in a folder with blanks,
// and one with a non-ASCII letter. They are fed through rules.listed() as the host's listing text.
class PhoneCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring listing = ListingHeader(L"C:\\Talks");
        for (const wchar_t* path : {L"C:\\Talks\\a.ppt", L"C:\\Talks\\Sub Dir\\Deck Two.pptx", L"C:\\Talks\\caf\u00e9.ppt"}) {
            listing += ListingEntry(path);
        }
        rules.listed().TakeHostText(listing);
    }
    // Judge calls the free JudgePhoneCommand with the fixture's list, so it counts nothing.
    // rules.Judge, used in the last test, also counts refusals.
    PhoneVerdict Judge(const std::wstring& text) { return JudgePhoneCommand(text, rules.listed()); }

    PhoneCommandRules rules;
};

// Every pairing of class and key must pass. Classes match in any letter case. Keys are hex codes
// with "0X" in either case, or GOTO with a slide number; the rows here together with the refused
// rows below bound that number to 1 through 9999.
TEST_F(PhoneCommandTest, EveryKeyOfTheRemoteToEveryPowerPointWindowIsAllowed) {
    const wchar_t* classes[] = {L"PP9FRAMECLASS",  L"PP10FRAMECLASS", L"PP11FRAMECLASS", L"PP12FRAMECLASS",
                                L"PPTFRAMECLASS",  L"SCREENCLASS",    L"PPTFrameClass",  L"screenClass"};
    const wchar_t* keys[] = {L"0X27", L"0X25", L"0X74", L"0X1B", L"0X42", L"0X57", L"0x1b",
                             L"GOTO1", L"GOTO12", L"GOTO9999", L"goto5"};
    for (const wchar_t* windowClass : classes) {
        for (const wchar_t* key : keys) {
            const std::wstring text = std::wstring(windowClass) + L":" + key;
            EXPECT_TRUE(Judge(text).allowed()) << text;
        }
    }
}

TEST_F(PhoneCommandTest, TheRemotesOtherTextsAreAllowed) {
    // The open command must name the one program shown, then a listed path, then end with "<",
    // "<PPT>" or "<<PPT>". The path is compared ignoring ASCII case only, so the upper-cased
    // blank-folder path matches. The non-ASCII path also matches because its é stays as listed.
    const wchar_t* allowed[] = {
        L"CURRENTWINDOW:PP11FRAMECLASS",
        L"currentwindow:pp11frameclass",
        L"CURRENTWINDOW:PP9FRAMECLASS",
        L"CURRENTWINDOW:PP10FRAMECLASS",
        L"CURRENTWINDOW:PP12FRAMECLASS",
        L"CURRENTWINDOW:PPTFRAMECLASS",
        L"CURRENTWINDOW:SCREENCLASS",
        L"TYPE:.PPT;.PPTX;.PPS;.PPSX;",
        L"TYPE:.ppsx;.PPT;",
        L"type:.pps;",
        L"LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ",
        L"LIB:TELORADLL.DLL,ZEDU_DIVERIZERAZEVAZ",
        L"<PPT>",
        L"<NOPPT>",
        L"<ppt>",
        L"CALL:POWERPNT.EXE:C:\\Talks\\a.ppt<<PPT>",
        L"CALL:POWERPNT.EXE:C:\\Talks\\a.ppt<",
        L"CALL:POWERPNT.EXE:C:\\Talks\\a.ppt<PPT>",
        L"call:powerpnt.exe:c:\\talks\\A.PPT<",  // a listed path in another case
        L"CALL:POWERPNT.EXE:C:\\TALKS\\SUB DIR\\DECK TWO.PPTX<<PPT>",
        L"CALL:POWERPNT.EXE:C:\\TALKS\\CAF\u00e9.PPT<",
    };
    // Each allowed text must also carry an empty reason string.
    for (const wchar_t* text : allowed) {
        const PhoneVerdict verdict = Judge(text);
        EXPECT_TRUE(verdict.allowed()) << text;
        EXPECT_STREQ(verdict.reason(), "") << text;
    }
}

TEST_F(PhoneCommandTest, EverythingElseIsRefusedWithItsReason) {
    // The reason depends on which check fails. A text whose shape is none of the allowed forms
    // gets "not-allowed". An open command of the right shape whose path is not listed gets
    // "unknown-path". A text over 1024 units gets "too-long". Paths are compared as sent, so the
    // listing's doubled backslashes, a ".." step or a blank before "<" make an unlisted path. TYPE
    // needs one to four distinct extensions from the allowed four, each with its dot and a closing
    // ";".
    const struct {
        std::wstring text;
        const char* reason;
    } cases[] = {
        {L"OS:0X27", "not-allowed"},
        {L"PP11FRAMECLASS:0X12+0X73", "not-allowed"},  // Alt+F4
        {L"PP11FRAMECLASS:0X73", "not-allowed"},
        {L"PP11FRAMECLASS:0X27+0X27", "not-allowed"},
        {L"PP11FRAMECLASS:0X027", "not-allowed"},
        {L"PP11FRAMECLASS:0X27<PPT>", "not-allowed"},
        {L"PP11FRAMECLASS: 0X27", "not-allowed"},
        {L"PP11FRAMECLASS:GOTO0", "not-allowed"},
        {L"PP11FRAMECLASS:GOTO10000", "not-allowed"},
        {L"PP11FRAMECLASS:GOTO01", "not-allowed"},
        {L"PP11FRAMECLASS:GOTO", "not-allowed"},
        {L"PP11FRAMECLASS:GOTO-1", "not-allowed"},
        {L"PP11FRAMECLASS:GOTO5X", "not-allowed"},
        {L"PP13FRAMECLASS:0X27", "not-allowed"},
        {L"NOTEPAD:0X27", "not-allowed"},
        {L":0X27", "not-allowed"},
        {L"SCREENCLASS", "not-allowed"},
        {L"CALL:CMD.EXE:/C CALC", "not-allowed"},
        {L"CALL:CMD.EXE:C:\\Talks\\a.ppt<", "not-allowed"},
        {L"CALL:C:\\PROGRAM FILES\\POWERPNT.EXE:C:\\Talks\\a.ppt<", "not-allowed"},
        {L"CALL:POWERPNT.EXE:C:\\Talks\\a.ppt", "not-allowed"},  // no "<": the plug-in would open no file
        {L"CALL:POWERPNT.EXE:C:\\Talks\\a.ppt<0X27", "not-allowed"},
        {L"CALL:POWERPNT.EXE:C:\\Talks\\a.ppt<<PPT><NOPPT>", "not-allowed"},
        {L"CALL:POWERPNT.EXE:<PPT>", "not-allowed"},
        {L"CALL:POWERPNT.EXE:C:\\Windows\\x.ppt<<PPT>", "unknown-path"},
        {L"CALL:POWERPNT.EXE:C:\\Talks\\b.ppt<", "unknown-path"},
        {L"CALL:POWERPNT.EXE:C:\\\\Talks\\\\a.ppt<", "unknown-path"},  // as the listing spells it
        {L"CALL:POWERPNT.EXE:C:\\Talks\\..\\Talks\\a.ppt<", "unknown-path"},
        {L"CALL:POWERPNT.EXE:C:\\Talks\\a.ppt <", "unknown-path"},
        {L"CALL:POWERPNT.EXE:C:\\TALKS\\CAF\u00c9.PPT<", "unknown-path"},  // only a to z fold
        {L"LIB:EVIL.DLL,ZEDU_DIVERIZERAZEVAZ", "not-allowed"},
        {L"LIB:TELORADLL.DLL,OTHER_EXPORT", "not-allowed"},
        {L"LIB:..\\TELORADLL.DLL,ZEDU_DIVERIZERAZEVAZ", "not-allowed"},
        {L"LIB:TELORADLL.DLL,ZEDU_DIVERIZERAZEVAZ ", "not-allowed"},
        {L"KEMUTEST", "not-allowed"},
        {L"kemutest-ESF ", "not-allowed"},
        {L"CURRENTWINDOW:KEMUTEST", "not-allowed"},
        {L"TYPE:.PPT;KEMUSTOP", "not-allowed"},
        // A listing of presentation types only: it names no other file, so
        // no other file can be opened; and at most four walks.
        {L"TYPE:;", "not-allowed"},
        {L"TYPE:", "not-allowed"},
        {L"TYPE:.KDBX;", "not-allowed"},
        {L"TYPE:.PPT;.KDBX;", "not-allowed"},
        {L"TYPE:.PPT;;", "not-allowed"},
        {L"TYPE:.PPT", "not-allowed"},
        {L"TYPE:.PPT;X", "not-allowed"},
        {L"TYPE:PPT;", "not-allowed"},
        {L"TYPE:.PPT ;", "not-allowed"},
        {L"TYPE:.PPTM;", "not-allowed"},
        {L"TYPE:.PPT;.PPT;", "not-allowed"},
        {L"TYPE:.PPT;.PPTX;.PPS;.PPSX;.PPT;", "not-allowed"},
        {L"TYPE:A;B;C;D;E;F;G;", "not-allowed"},
        // The window query asks only for PowerPoint's windows.
        {L"CURRENTWINDOW:", "not-allowed"},
        {L"CURRENTWINDOW:NOTEPAD", "not-allowed"},
        {L"CURRENTWINDOW:PP13FRAMECLASS", "not-allowed"},
        {L"CURRENTWINDOW:PP11FRAMECLASS;", "not-allowed"},
        {L"CURRENTWINDOW:PP11FRAMECLASS ", "not-allowed"},
        {L"CURRENTWINDOW:#32770", "not-allowed"},
        {L"<PPT><NOPPT>", "not-allowed"},
        {L" <PPT>", "not-allowed"},
        {L"<PPT> ", "not-allowed"},
        {L"", "not-allowed"},
        {std::wstring(L"CURRENTWINDOW:\0PP11FRAMECLASS", 29), "not-allowed"},
        {L"CURRENTWINDOW:" + std::wstring(1011, L'X'), "too-long"},
    };
    // The last row is "CURRENTWINDOW:" (14 units) plus 1011, which is 1025 units and too long. The
    // check after the loop uses 1010 for exactly 1024 units, which reaches the judge and fails on
    // shape.
    for (const auto& c : cases) {
        const PhoneVerdict verdict = Judge(c.text);
        EXPECT_FALSE(verdict.allowed()) << c.text;
        EXPECT_STREQ(verdict.reason(), c.reason) << c.text;
    }
    // 1024 units are judged as a command, not refused as too long.
    EXPECT_STREQ(Judge(L"CURRENTWINDOW:" + std::wstring(1010, L'X')).reason(), "not-allowed");
}

TEST_F(PhoneCommandTest, RulesCountEveryRefusalAndNothingElse) {
    // Checked before any refusal, so the zero shows an allowed text adds nothing.
    EXPECT_TRUE(rules.Judge(L"SCREENCLASS:0X27").allowed());
    EXPECT_EQ(rules.refusals(), 0u);
    // Three refusals follow, one for shape, one for path and one for length, and each adds one.
    // The allowed "<NOPPT>" between them adds nothing, giving 3.
    rules.Judge(L"OS:0X27");
    rules.Judge(L"CALL:POWERPNT.EXE:C:\\Windows\\x.ppt<");
    rules.Judge(std::wstring(2000, L'A'));
    EXPECT_TRUE(rules.Judge(L"<NOPPT>").allowed());
    EXPECT_EQ(rules.refusals(), 3u);
}

TEST(PhonePointer, BodyIsTwoFractionsOrHideAndNothingElse) {
    using Kind = PointerRequest::Kind;
    // A move body is one JSON object with exactly the members "x" and "y", in any order, each a
    // JSON number from 0 to 1 inclusive. -0.0 reads as 0, and exponents are accepted in either
    // case. A hide body is exactly {"hide":true}. Mixed members, strings, booleans, null, arrays,
    // NaN, values overflowing a double, and trailing text all give Kind::None.
    const struct {
        std::string body;
        Kind kind;
        double x;
        double y;
    } cases[] = {
        {R"({"x":0.25,"y":0.6})", Kind::Move, 0.25, 0.6},
        {R"({"y":0.6,"x":0.25})", Kind::Move, 0.25, 0.6},
        {R"( { "x" : 0 , "y" : 1 } )", Kind::Move, 0.0, 1.0},
        {R"({"x":1.0,"y":0e0})", Kind::Move, 1.0, 0.0},
        {R"({"x":-0.0,"y":0.5})", Kind::Move, 0.0, 0.5},
        {R"({"x":2.5e-1,"y":1E0})", Kind::Move, 0.25, 1.0},
        {R"({"hide":true})", Kind::Hide, 0, 0},
        // Out of the slide, not a number, not finite, or not what the page sends.
        {R"({"x":1.0000001,"y":0.5})", Kind::None, 0, 0},
        {R"({"x":-0.001,"y":0.5})", Kind::None, 0, 0},
        {R"({"x":0.5,"y":1e400})", Kind::None, 0, 0},
        {R"({"x":0.5,"y":-1e400})", Kind::None, 0, 0},
        {R"({"x":NaN,"y":0.5})", Kind::None, 0, 0},
        {R"({"x":"0.5","y":0.5})", Kind::None, 0, 0},
        {R"({"x":true,"y":0.5})", Kind::None, 0, 0},
        {R"({"x":null,"y":0.5})", Kind::None, 0, 0},
        {R"({"x":[0.5],"y":0.5})", Kind::None, 0, 0},
        {R"({"x":0.5})", Kind::None, 0, 0},
        {R"({"x":0.5,"y":0.5,"hide":true})", Kind::None, 0, 0},
        {R"({"x":0.5,"y":0.5,"z":0})", Kind::None, 0, 0},
        {R"({"x":0.5,"z":0.5})", Kind::None, 0, 0},
        {R"({"X":0.5,"Y":0.5})", Kind::None, 0, 0},
        {R"({"hide":false})", Kind::None, 0, 0},
        {R"({"hide":1})", Kind::None, 0, 0},
        {R"({"hide":"true"})", Kind::None, 0, 0},
        {R"({"hide":true,"x":0.5})", Kind::None, 0, 0},
        {R"([0.5,0.5])", Kind::None, 0, 0},
        {R"({"x":0.5,"y":0.5}{})", Kind::None, 0, 0},
        {R"({"x":0.5,"y":0.5)", Kind::None, 0, 0},
        {"0.5", Kind::None, 0, 0},
        {"", Kind::None, 0, 0},
        {"{\"x\":0.5,\"y\":0.5}" + std::string(250, ' '), Kind::None, 0, 0},  // past the bound
    };
    // After the loop, a 17-byte object after kPointerBodyMaxBytes − 17 blanks is exactly at the
    // bound and must still read as Move. The 250-blank row is 267 bytes and lies past it.
    for (const auto& c : cases) {
        const PointerRequest read = ReadPointerRequest(c.body);
        EXPECT_EQ(read.kind, c.kind) << c.body;
        // Coordinates are compared only when both sides say Move, since the Hide and None rows
        // carry no position.
        if (read.kind == Kind::Move && c.kind == Kind::Move) {
            EXPECT_DOUBLE_EQ(read.x, c.x) << c.body;
            EXPECT_DOUBLE_EQ(read.y, c.y) << c.body;
        }
    }
    // Just within the bound, blanks and all.
    EXPECT_EQ(ReadPointerRequest(std::string(kPointerBodyMaxBytes - 17, ' ') + R"({"x":0.5,"y":0.5})").kind, Kind::Move);
}

TEST(PhonePointer, FractionsLandOnTheSlideWhereverTheShowLetterboxesIt) {
    // A 1024x768 show at (100, 50) on the screen.
    const ScreenArea client{100, 50, 1124, 818};
    // Right and bottom are exclusive, so 100 to 1124 is 1024 pixels wide. With an unknown aspect
    // the slide is the whole area: 0.5 gives 100 + 512 = 612 and 50 + 384 = 434, and 1.0 is held
    // to the last pixel, 1123 and 817. A 16:9 slide is 576 high with 96 above it, so its top is
    // 146, and 0.25 down is 146 + 144 = 290. A 1:1 slide is 768 wide with 128 at each side, so its
    // left edge is 228 and its right edge is 228 + 767 = 995. Only the ratio counts, so 1280x720
    // acts as 16:9, and a zero part acts as unknown.
    const struct {
        const char* name;
        SlideAspect aspect;
        double x;
        double y;
        ScreenSpot spot;
    } cases[] = {
        {"unknown aspect: the whole client area", {}, 0.0, 0.0, {100, 50}},
        {"unknown aspect: the middle", {}, 0.5, 0.5, {612, 434}},
        {"unknown aspect: the last pixel, never past it", {}, 1.0, 1.0, {1123, 817}},
        {"half a size unknown is unknown", {16, 0}, 0.25, 0.75, {356, 626}},
        {"the same aspect: no bars", {4, 3}, 0.25, 0.75, {356, 626}},
        // 16:9 in 4:3: 1024x576, bars of 96 above and below.
        {"wide slide: its top-left", {16, 9}, 0.0, 0.0, {100, 146}},
        {"wide slide: its bottom-right", {16, 9}, 1.0, 1.0, {1123, 721}},
        {"wide slide: a quarter down", {1280, 720}, 0.5, 0.25, {612, 290}},
        // 1:1 in 4:3: 768x768, bars of 128 at the sides.
        {"square slide: its top-left", {1, 1}, 0.0, 0.0, {228, 50}},
        {"square slide: its right edge", {640, 640}, 1.0, 0.5, {995, 434}},
    };
    for (const auto& c : cases) EXPECT_EQ(SpotOnSlide(client, c.aspect, c.x, c.y), c.spot) << c.name;

    // Odd sizes round to whole pixels and stay inside the client area.
    const ScreenArea odd{0, 0, 101, 57};
    // A 4:3 slide in 101x57 keeps the full height and is 57 × 4 / 3 = 76 wide. That leaves 25
    // pixels of bar: 12 at the left and 13 at the right.
    const ScreenArea slide = SlideArea(odd, {4, 3});
    EXPECT_EQ(slide.top, 0);
    EXPECT_EQ(slide.bottom, 57);
    EXPECT_EQ(slide.right - slide.left, 76);
    EXPECT_EQ(slide.left, 12);
    // Fractions a whisker below their pixel as doubles (0.3, 0.35, 0.6) still
    // land on it, however the product is rounded.
    EXPECT_EQ(SpotOnSlide({0, 0, 800, 600}, {}, 0.3, 0.35), (ScreenSpot{240, 210}));
    // The expected spots are the exact products: 0.3 × 800 = 240 and 0.35 × 600 = 210 above, and
    // 0.6 × 800 = 480 and 0.6 × 600 = 360 here.
    EXPECT_EQ(SpotOnSlide({0, 0, 800, 600}, {}, 0.6, 0.6), (ScreenSpot{480, 360}));
    // An empty client area has one spot: its corner.
    EXPECT_EQ(SpotOnSlide({10, 20, 10, 20}, {16, 9}, 0.7, 0.7), (ScreenSpot{10, 20}));
}

}  // namespace
}  // namespace telora
