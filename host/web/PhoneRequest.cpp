/*
 * Checks the network-supplied parts of a request: the Host and Origin headers, the peer address,
 * the Authorization bearer token, the User-Agent, a command body and a pairing body. Each public
 * function stands alone and answers with a verdict, an extracted value, or an empty value or
 * refusal. Three helpers do the shared parsing: an ASCII case-insensitive compare, a strict
 * dotted-decimal IPv4 reader and a trimmer of spaces and tabs. Each input's size is checked before
 * any parsing.
 */
#include "host/web/PhoneRequest.h"

#include <nlohmann/json.hpp>

#include "common/Utf8Text.h"
#include "host/web/HexText.h"

namespace telora {
namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr std::string_view kLocalhost = "localhost";
constexpr std::string_view kMappedIpv4Prefix = "::ffff:";
// "255.255.255.255:65535" and "localhost:65535" are far shorter.
constexpr size_t kHostMaxBytes = 64;
constexpr size_t kPairValueMaxBytes = 64;
// Every character of a UTF-16 unit takes at most three bytes of UTF-8 (four
// for a pair of units): a longer body has more units than allowed.
constexpr size_t kPhoneTextMaxBytes = kPhoneTextMaxUnits * 3;

// Only A to Z are folded; every other byte, including each byte of a multi-byte UTF-8 character,
// must match exactly.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Dotted decimal as the system prints it: four numbers 0 to 255 without
// leading zeros. The first number, or -1 when the text is no such address.
int Ipv4FirstOctet(std::string_view text) {
    int first = -1;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return -1;
            ++at;
        }
        const size_t start = at;
        int value = 0;
        // At most three digits are read per part, so value stays at or below 999 and cannot
        // overflow. "256" fails the range check and "01" fails the leading-zero rule.
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at] - '0');
            ++at;
        }
        const size_t digits = at - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return -1;
        if (part == 0) first = value;
    }
    return at == text.size() ? first : -1;
}

// Only spaces and tabs count as blanks; CR and LF are kept.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

HostKind ClassifyHost(std::string_view host, int port, const std::vector<std::string>& lanAddresses) {
    if (host.size() > kHostMaxBytes || port < 1 || port > 65535) return HostKind::Refused;
    // The last colon splits off the port, which is compared as text. With port 8080,
    // "localhost:8080" passes, but "localhost:08080" and "[::1]:8080" are refused.
    const size_t colon = host.rfind(':');
    if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) return HostKind::Refused;
    const std::string_view name = host.substr(0, colon);
    if (name == kLoopbackHost || SameIgnoringAsciiCase(name, kLocalhost)) return HostKind::Loopback;
    // Only dotted IPv4 names reach the LAN list, so a listed entry in any other form never
    // matches.
    if (Ipv4FirstOctet(name) < 0) return HostKind::Refused;
    for (const std::string& address : lanAddresses) {
        if (name == address) return HostKind::Lan;
    }
    return HostKind::Refused;
}

bool OriginAllowed(std::optional<std::string_view> origin, std::string_view host) {
    // When an Origin is present and the Host is empty, the request is always refused.
    if (!origin) return true;
    constexpr std::string_view kScheme = "http://";
    return !host.empty() && origin->size() == kScheme.size() + host.size() &&
           origin->substr(0, kScheme.size()) == kScheme && origin->substr(kScheme.size()) == host;
}

bool IsLoopback(std::string_view remoteAddress) {
    if (remoteAddress == "::1") return true;
    if (remoteAddress.size() > kMappedIpv4Prefix.size() &&
        SameIgnoringAsciiCase(remoteAddress.substr(0, kMappedIpv4Prefix.size()), kMappedIpv4Prefix)) {
        remoteAddress.remove_prefix(kMappedIpv4Prefix.size());
    }
    return Ipv4FirstOctet(remoteAddress) == 127;
}

std::string TokenFromAuthorization(std::string_view header) {
    if (header.size() > kHeaderMaxBytes) return std::string();
    header = TrimBlanks(header);
    constexpr std::string_view kScheme = "Bearer";
    // Requiring more than the scheme's length keeps rest non-empty, so reading rest.front() below
    // is valid. "Bearer" alone is refused, and "BearerX" fails the blank check.
    if (header.size() <= kScheme.size() || !SameIgnoringAsciiCase(header.substr(0, kScheme.size()), kScheme)) {
        return std::string();
    }
    const std::string_view rest = header.substr(kScheme.size());
    if (rest.front() != ' ' && rest.front() != '\t') return std::string();
    const std::string_view token = TrimBlanks(rest);
    // The token is returned only when IsLowerHex accepts it at kTokenHexDigits; otherwise the
    // result is empty.
    return IsLowerHex(token, kTokenHexDigits) ? std::string(token) : std::string();
}

std::string BrowserName(std::string_view userAgent) {
    if (userAgent.size() > kHeaderMaxBytes) return "Browser";
    const auto has = [userAgent](std::string_view piece) { return userAgent.find(piece) != std::string_view::npos; };
    // Most browsers name the engines they resemble too (Chrome says
    // "Safari", Samsung Internet and Edge say "Chrome"): the most particular
    // word decides.
    const char* browser = nullptr;
    // The first match wins, so a Samsung agent that also names Chrome is reported as Samsung
    // Internet.
    if (has("SamsungBrowser/")) {
        browser = "Samsung Internet";
    } else if (has("EdgA/") || has("EdgiOS/") || has("Edg/")) {
        browser = "Edge";
    } else if (has("OPR/") || has("OPT/") || has("OPiOS/")) {
        browser = "Opera";
    } else if (has("Firefox/") || has("FxiOS/")) {
        browser = "Firefox";
    } else if (has("CriOS/") || has("Chrome/")) {
        browser = "Chrome";
    } else if (has("Safari/") && has("Version/")) {
        browser = "Safari";
    }
    if (!browser) return "Browser";
    // iPads ask for desktop pages and say "Macintosh"; a phone cannot be told
    // from it then, and "Mac" is what it claims.
    const char* system = nullptr;
    // Android is tested before Linux because Android agents also contain "Linux".
    if (has("Android")) {
        system = "Android";
    } else if (has("iPhone")) {
        system = "iPhone";
    } else if (has("iPad")) {
        system = "iPad";
    } else if (has("Windows")) {
        system = "Windows";
    } else if (has("Macintosh")) {
        system = "Mac";
    } else if (has("Linux")) {
        system = "Linux";
    }
    return system ? std::string(browser) + " on " + system : std::string(browser);
}

PhoneBodyText PhoneTextFromBody(std::string_view utf8Body) {
    PhoneBodyText body;
    // Checking bytes first means an oversized body is never decoded; 1024 units allow at most 3072
    // bytes.
    if (utf8Body.size() > kPhoneTextMaxBytes) {
        body.refusal = "too-long";
    } else if (!DecodeUtf8(utf8Body, body.text)) {
        body.refusal = "not-utf8";
    } else if (body.text.size() > kPhoneTextMaxUnits) {
        body.refusal = "too-long";
    } else if (body.text.find(L'\0') != std::wstring::npos) {
        body.refusal = "nul";
    }
    // On refusal the text is cleared, so a caller never sees partly decoded text.
    if (!body.ok()) body.text.clear();
    return body;
}

PairRequest ReadPairRequest(std::string_view jsonBody) {
    PairRequest request;
    if (jsonBody.size() > kBodyMaxBytes) return request;
    // With exceptions off, malformed JSON yields a discarded value that is not an object, so the
    // result stays None.
    const auto json = nlohmann::json::parse(jsonBody.begin(), jsonBody.end(), nullptr, /*allow_exceptions=*/false);
    // Exactly one member: {"code":"1","secret":"2"} is None.
    if (!json.is_object() || json.size() != 1) return request;
    const auto member = json.begin();
    if (!member.value().is_string()) return request;
    const std::string& name = member.key();
    const auto& text = member.value().get_ref<const std::string&>();
    // The limit counts UTF-8 bytes of the decoded string, not characters.
    if (text.size() > kPairValueMaxBytes) return request;
    if (name == "code") {
        request.kind = PairRequest::Kind::Code;
    } else if (name == "secret") {
        request.kind = PairRequest::Kind::Secret;
    } else {
        // Any other key leaves kind None and value empty.
        return request;
    }
    request.value = text;
    return request;
}

}  // namespace telora
