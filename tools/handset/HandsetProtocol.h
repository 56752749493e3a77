// The handset's side of the wire: how its commands are encoded, and how the
// byte stream that the host sends back is cut into messages. Pure text logic,
// no port, so the simulator, the end-to-end tests and the benchmark share it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace telora::handset {

// The largest slide text the host can relay: 16383 units of the shared area.
inline constexpr std::size_t kMaxSlideTextBytes = 32766;

// UTF-16LE bytes of a text, without terminator.
std::string Utf16LeBytes(std::wstring_view text);
// Whole UTF-16LE units of a byte run; a trailing odd byte is ignored.
std::wstring FromUtf16LeBytes(std::string_view bytes);

// One handset command on the wire: the text and one NUL unit.
std::string EncodeCommand(std::wstring_view text);

// The greeting: "KEMUTEST" alone, or with capabilities
// "KEMUTEST-" cap "-" cap ... " " (the list ends with one blank).
std::wstring GreetingText(const std::vector<std::wstring>& capabilities = {});

enum class HostMessageKind {
    Text,       // a NUL-terminated text: replies, listings, keep-alive
    Next,       // the greeting answer "NEXT", with or without its NUL unit
    SlideText,  // "PPTFILE" header and the payload it announced
};

struct HostMessage {
    HostMessageKind kind = HostMessageKind::Text;
    // Text: the message without terminator. Next: "NEXT". SlideText: the payload.
    std::wstring text;
    // SlideText: the byte count announced by the header.
    std::size_t byteCount = 0;

    bool operator==(const HostMessage& other) const {
        return kind == other.kind && text == other.text && byteCount == other.byteCount;
    }
};

HostMessage TextMessage(std::wstring text);
HostMessage NextMessage();
HostMessage SlideTextMessage(std::wstring payload);

// One printable line per message: "NEXT", "CURRENTWINDOW:FALSE",
// "PPTFILE 24: <TITLES>...", "PPTFILE 0:". Control characters are written as
// \r, \n, \t or \xNN so that a message never spans lines.
std::wstring Describe(const HostMessage& message);

// True when a described message matches a pattern: equal, or, when the
// pattern ends with "*", beginning with what precedes the star.
bool MatchesPattern(std::wstring_view described, std::wstring_view pattern);

// The count of a slide-text header ("PPTFILE" digits ">"), or -1 when the
// text is not one. The count is even, at most kMaxSlideTextBytes, and written
// without leading zeros.
long ParseSlideTextHeader(std::wstring_view text);

// Cuts the host's byte stream into messages. Reads may end anywhere, even
// inside a UTF-16 unit or a payload, and one read may carry several messages.
class HostStreamDecoder {
public:
    // Takes the next bytes of the stream; returns the messages they complete.
    std::vector<HostMessage> Feed(std::string_view bytes);
    // Bytes held back until the rest of their message arrives.
    std::size_t PendingBytes() const { return buffer_.size(); }
    void Reset();

private:
    // Decodes one message from the front of buffer_ at offset; false when
    // more bytes are needed.
    bool DecodeOne(std::size_t& offset, std::vector<HostMessage>& out);

    std::string buffer_;
    bool inPayload_ = false;
    std::size_t payloadBytes_ = 0;
};

}  // namespace telora::handset
