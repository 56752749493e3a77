// What the web server checks of every request before anything acts on it:
// the Host and Origin headers (a page of another site must not reach Telora
// through a name it controls), whether the caller is this PC, the phone's
// token in the Authorization header, the browser its User-Agent names, and
// the bodies of a pairing and of a command. Pure and bounded: every input
// comes from the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telora {

// Longest header value any of these looks at; longer ones are refused whole.
inline constexpr size_t kHeaderMaxBytes = 8192;
// Longest body the server takes at all.
inline constexpr size_t kBodyMaxBytes = 4096;
// A handset text is read as at most this many UTF-16 units.
inline constexpr size_t kPhoneTextMaxUnits = 1024;

enum class HostKind { Refused, Loopback, Lan };

// "127.0.0.1:<port>" or "localhost:<port>" (any case) is Loopback,
// "<one of lanAddresses>:<port>" is Lan, anything else Refused: other names,
// another or a padded port, a trailing dot, user information, brackets.
// lanAddresses are the PC's IPv4 addresses in dotted form.
HostKind ClassifyHost(std::string_view host, int port, const std::vector<std::string>& lanAddresses);
inline bool HostAllowed(std::string_view host, int port, const std::vector<std::string>& lanAddresses) {
    return ClassifyHost(host, port, lanAddresses) != HostKind::Refused;
}

// No Origin header is fine (a phone's own navigation); one that is present
// must be exactly "http://" + the request's Host.
bool OriginAllowed(std::optional<std::string_view> origin, std::string_view host);

// The peer is this PC: 127.0.0.0/8 in dotted form, "::1", or the IPv4-mapped
// form of a 127 address.
bool IsLoopback(std::string_view remoteAddress);

// The token of "Authorization: Bearer <token>" (the scheme in any case, one
// or more blanks after it, blanks around the whole) when it is a token: 32
// lower-case hex digits. Empty for anything else, and for a header longer
// than kHeaderMaxBytes. The token never comes from a cookie: a browser sends
// cookies to every port of the PC's address, so a program that took
// Telora's old port would receive it; a header is sent only by the page of
// Telora's own origin.
std::string TokenFromAuthorization(std::string_view authorizationHeader);

// A short name of the browser and the system a User-Agent header names, for
// the presenter to recognise the phone: "Chrome on Android", "Safari on
// iPhone", "Samsung Internet on Android", "Firefox on iPhone"; only the
// browser when the system is none of the known ones; "Browser" when the
// browser is unknown. At most kBrowserNameMaxBytes, from a fixed set of
// words: nothing of the header is copied.
inline constexpr size_t kBrowserNameMaxBytes = 40;
std::string BrowserName(std::string_view userAgent);

// A command body decoded: the text, or why not ("not-utf8", "too-long",
// "nul").
struct PhoneBodyText {
    std::wstring text;
    std::string refusal;
    bool ok() const { return refusal.empty(); }
};
// Strict UTF-8 to UTF-16; at most kPhoneTextMaxUnits units and no NUL,
// which would cut the text short for the command reader.
PhoneBodyText PhoneTextFromBody(std::string_view utf8Body);

// The body of a pairing: a JSON object with a string "code" or a string
// "secret" (exactly one of them, each at most 64 bytes). Anything else is
// None.
struct PairRequest {
    enum class Kind { None, Code, Secret };
    Kind kind = Kind::None;
    std::string value;
};
PairRequest ReadPairRequest(std::string_view jsonBody);

}  // namespace telora
