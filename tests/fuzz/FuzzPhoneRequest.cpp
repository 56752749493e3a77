// Everything a phone's request carries, from any bytes: the Host, Origin and
// peer checks, the token's Authorization header, the browser's name from
// User-Agent, the command and pairing bodies, and the
// judge of a handset text against paths from a listing text. What the judge
// lets through is read back the way the host's command reader and the
// plug-in read it, so an allowed text can only do what the remote needs.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/Utf8Text.h"
#include "common/WideText.h"
#include "host/protocol/CommandText.h"
#include "host/protocol/ListingFormat.h"
#include "host/web/HexText.h"
#include "host/web/PhoneCommands.h"
#include "host/web/PhoneRequest.h"
#include "host/web/SlidePictureRequests.h"
#include "plugin/CommandText.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using namespace telora;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

void FuzzHeaders(std::string_view bytes) {
    const std::vector<std::string> lan = {"192.168.1.20", "10.0.0.5"};
    switch (ClassifyHost(bytes, 8642, lan)) {
        case HostKind::Loopback:
            Check(bytes == "127.0.0.1:8642" || (bytes.size() == 14 && EndsWith(bytes, ":8642")));
            break;
        case HostKind::Lan:
            Check(bytes == "192.168.1.20:8642" || bytes == "10.0.0.5:8642");
            break;
        case HostKind::Refused:
            break;
    }
    Check(OriginAllowed(bytes, "192.168.1.20:8642") == (bytes == "http://192.168.1.20:8642"));
    const size_t split = bytes.find('\x01');
    if (split != std::string_view::npos) {
        const std::string_view origin = bytes.substr(0, split);
        const std::string_view host = bytes.substr(split + 1);
        if (OriginAllowed(origin, host)) Check(!host.empty() && origin == "http://" + std::string(host));
    }
    if (IsLoopback(bytes)) {
        std::string lower(bytes.substr(0, 11));
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        Check(bytes == "::1" || bytes.substr(0, 4) == "127." || lower == "::ffff:127.");
    }

    const std::string token = TokenFromAuthorization(bytes);
    if (!token.empty()) {
        Check(IsLowerHex(token, kTokenHexDigits));
        Check(bytes.find(token) != std::string_view::npos);
        Check(bytes.size() <= kHeaderMaxBytes);
        std::string scheme(bytes.substr(bytes.find_first_not_of(" \t"), 6));
        for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        Check(scheme == "bearer");
    }

    // The name the presenter sees: short, and words of Telora's own only.
    const std::string browser = BrowserName(bytes);
    Check(!browser.empty() && browser.size() <= kBrowserNameMaxBytes);
    Check(browser.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ") == std::string::npos);
    if (bytes.size() > kHeaderMaxBytes) Check(browser == "Browser");
}

void FuzzBodies(std::string_view bytes) {
    const PhoneBodyText body = PhoneTextFromBody(bytes);
    if (body.ok()) {
        Check(body.text.size() <= kPhoneTextMaxUnits);
        Check(body.text.find(L'\0') == std::wstring::npos);
        // Strict UTF-8 has one spelling per text: encoding it again gives
        // the same bytes.
        Check(EncodeUtf8(body.text) == bytes);
    } else {
        Check(body.text.empty());
        Check(body.refusal == "not-utf8" || body.refusal == "too-long" || body.refusal == "nul");
    }
    std::wstring decoded;
    if (DecodeUtf8(bytes, decoded)) Check(EncodeUtf8(decoded) == bytes);

    const PairRequest pair = ReadPairRequest(bytes);
    if (pair.kind == PairRequest::Kind::None) {
        Check(pair.value.empty());
    } else {
        Check(bytes.size() <= kBodyMaxBytes && pair.value.size() <= 64);
    }
}

bool IsPresentationKey(uint8_t code) {
    for (uint8_t key : {0x27, 0x25, 0x74, 0x1B, 0x42, 0x57}) {
        if (code == key) return true;
    }
    return false;
}

// An allowed text read as the host and the plug-in read it.
void CheckAllowedAsRun(const std::wstring& sent, const ListedPaths& listed) {
    Check(sent.size() <= kPhoneTextMaxUnits);
    const std::wstring text = UpperAsciiLetters(sent);
    Check(text.find(L'\0') == std::wstring::npos);
    const CommandKind kind = ClassifyCommand(text.c_str(), true);
    Check(kind != CommandKind::Greeting && kind != CommandKind::ListingStop);
    if (kind == CommandKind::Binding) Check(text == L"LIB:TELORADLL.DLL,ZEDU_DIVERIZERAZEVAZ");
    if (kind == CommandKind::ListingStart) {
        // Read as the listing reads it: each walk for a presentation type,
        // and so at most four of them.
        const auto tokens = SplitTypeList(text.substr(kTypePrefixUnits));
        Check(!tokens.empty() && tokens.size() <= 4 && DistinctTokens(tokens).size() == tokens.size());
        for (const std::wstring& token : tokens) {
            Check(token == L".PPT" || token == L".PPTX" || token == L".PPS" || token == L".PPSX");
        }
        Check(text.back() == L';');
    }
    if (kind == CommandKind::WindowQuery) {
        const auto parts = ReadCommand(text);
        Check(parts.has_value() && IsPowerPointWindowClass(WindowQueryClass(parts->rest)));
        Check(parts->rest == WindowQueryClass(parts->rest));
    }
    if (kind != CommandKind::Presentation) return;

    const auto parts = ReadCommand(text);
    Check(parts.has_value());
    if (parts->head.empty()) {
        Check(parts->rest == L"<PPT>" || parts->rest == L"<NOPPT>");
        return;
    }
    if (parts->head == L"CALL") {
        const LaunchRequest launch = ParseLaunch(parts->rest);
        Check(launch.program == L"POWERPNT.EXE");
        Check(listed.Contains(launch.argument));
        Check(launch.remainder.empty() || launch.remainder == L"<PPT>" || launch.remainder == L"PPT>");
        // Only "<<PPT>" opens the slide texts, and only to follow the show.
        Check(!ClosesSlideText(text.c_str()));
        return;
    }
    Check(IsPowerPointWindowClass(parts->head));
    Check(!OpensSlideText(text.c_str()) && !ClosesSlideText(text.c_str()));
    if (IsSlideJump(parts->rest)) {
        const int slide = SlideJumpNumber(parts->rest);
        Check(slide >= 1 && slide <= 9999);
        return;
    }
    const auto codes = ParseKeyCombination(parts->rest);
    Check(codes && codes->size() == 1 && IsPresentationKey(codes->front()));
}

// Random units seldom spell a whole command word or a listed path: two
// bytes may put one in front of the rest and one behind it.
std::wstring Command(uint8_t head, uint8_t tail, const std::wstring& units, const std::vector<std::wstring>& paths) {
    static const wchar_t* const kHeads[] = {L"",         L"CALL:POWERPNT.EXE:", L"PP11FRAMECLASS:", L"screenClass:",
                                            L"LIB:",     L"CURRENTWINDOW:",     L"TYPE:",           L"CALL:CMD.EXE:",
                                            L"OS:",      L"PPTFRAMECLASS:GOTO", L"<PPT>",           L"TYPE:.PPT;",
                                            L"type:.pptx;.PPS;", L"CURRENTWINDOW:PP11FRAMECLASS", L"TYPE:;"};
    static const wchar_t* const kTails[] = {L"",      L"0X27", L"0x1b", L"0X42", L"1",      L"<",
                                            L"<<PPT>", L"<PPT>", L"+0X73", L"KEMUTEST", L"TELORADLL.DLL,ZEDU_DIVERIZERAZEVAZ",
                                            L".PPSX;", L";", L"SCREENCLASS", L".KDBX;"};
    constexpr size_t kHeadCount = sizeof kHeads / sizeof kHeads[0];
    constexpr size_t kTailCount = sizeof kTails / sizeof kTails[0];
    std::wstring text = head < kHeadCount ? kHeads[head] : L"";
    // A listed path, opened with what follows.
    if (head >= kHeadCount && head < kHeadCount + 8 && !paths.empty()) {
        text = L"CALL:POWERPNT.EXE:" + paths[head % paths.size()];
    }
    return text + units + (tail < kTailCount ? kTails[tail] : L"");
}

void FuzzCommands(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const auto parts = fuzz::Parts(fuzz::Units(data + 2, size - 2), 3);
    // The top bit makes the first part a listing's entries.
    const std::wstring listing = (data[0] & 0x80) ? L"SHAREPATH:TFILEPATH:" + parts[0] : parts[0];
    const std::wstring& share = parts[1];
    const std::wstring command = Command(data[0] & 0x7F, data[1], parts[2], ListedPathsFromListing(listing));

    ListedPaths listed;
    listed.TakeHostText(listing);
    const auto paths = ListedPathsFromListing(listing);
    for (const std::wstring& path : paths) {
        Check(!path.empty() && listed.Contains(path));
        Check(listing.find(ListingEntry(path)) != std::wstring::npos);
    }

    PhoneCommandRules rules;
    rules.listed().TakeHostText(listing);
    const PhoneVerdict verdict = rules.Judge(command);
    Check((verdict.refusal == PhoneRefusal::TooLong) == (command.size() > kPhoneTextMaxUnits));
    Check(rules.refusals() == (verdict.allowed() ? 0u : 1u));
    // The judge folds a to z itself, as the command reader does.
    Check(JudgePhoneCommand(UpperAsciiLetters(command), listed).refusal == verdict.refusal);
    if (verdict.allowed()) CheckAllowedAsRun(command, listed);

    // A listing as the host writes it reads back into its paths, as long as
    // no name holds the entry word (no Windows name can: it holds ":").
    std::wstring written = ListingHeader(share);
    std::vector<std::wstring> expected;
    const auto isMarker = [](const std::wstring& p) { return p.empty() || p == L"END" || p == L"FIVEEND"; };
    bool clean = written.find(kEntryPrefix) == std::wstring::npos;
    for (const std::wstring& path : {listing, command}) {
        clean = clean && path.find(kEntryPrefix) == std::wstring::npos;
        written += ListingEntry(path);
        if (!isMarker(path)) expected.push_back(path);
    }
    if (clean) Check(ListedPathsFromListing(written) == expected);
}

}  // namespace

// A picture's address has one spelling: what is read back is written the
// same way, and only a PNG's own header gives a size.
void FuzzPictures(const uint8_t* data, size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    if (const auto ask = ParseSlidePictureTarget(target)) {
        Check(ask->slide >= 1 && ask->slide <= kPictureSlidesMax && ask->version != 0);
        Check(target == "/api/slides/" + std::to_string(ask->slide) + "?v=" + PictureVersionText(ask->version));
    }
    if (const auto picture = PngSize(data, size)) {
        Check(size >= 24 && data[0] == 0x89 && picture->width > 0 && picture->height > 0);
    }
    std::vector<std::uint32_t> versions(size / 4);
    if (!versions.empty()) std::memcpy(versions.data(), data, versions.size() * 4);
    const std::string json = PicturesEventJson(static_cast<std::uint32_t>(size), versions.data(), versions.size());
    Check(json.find_first_not_of("{}[]\",:countvrsi0123456789abcdef") == std::string::npos);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FuzzHeaders(bytes);
    FuzzBodies(bytes);
    FuzzCommands(data, size);
    FuzzPictures(data, size);
    return 0;
}
