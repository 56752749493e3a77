/*
 * Converts between text and the UTF-16LE bytes of the link, and cuts the host's byte stream into
 * messages. Commands go out as UTF-16LE units followed by one NUL unit. HostStreamDecoder keeps
 * unconsumed bytes in buffer_ and calls DecodeOne until it needs more bytes. DecodeOne recognises
 * a bare NEXT by its letters and texts by their NUL unit, and it reads a PPTFILE header whose
 * count switches it to taking exactly that many raw payload bytes. Describe and MatchesPattern
 * give each message the one-line form that scripts and tests compare against.
 */
#include "tools/handset/HandsetProtocol.h"

#include <cstdio>

namespace telora::handset {

namespace {

constexpr std::wstring_view kNext = L"NEXT";
constexpr std::wstring_view kSlideTextPrefix = L"PPTFILE";

// Callers keep byteOffset + 1 inside bytes; the low byte comes first, so bytes 0x41 0x00 give
// L'A'.
wchar_t UnitAt(const std::string& bytes, std::size_t byteOffset) {
    const auto low = static_cast<unsigned char>(bytes[byteOffset]);
    const auto high = static_cast<unsigned char>(bytes[byteOffset + 1]);
    return static_cast<wchar_t>(low | (high << 8));
}

}  // namespace

std::string Utf16LeBytes(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (wchar_t unit : text) {
        // The 16-bit mask keeps every unit at exactly two bytes even where wchar_t is wider.
        const auto value = static_cast<unsigned>(unit) & 0xFFFFu;
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
    }
    return bytes;
}

std::wstring FromUtf16LeBytes(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size() / 2);
    // The i + 1 bound stops before a lone last byte, so 5 bytes give 2 units.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[i]);
        const auto high = static_cast<unsigned char>(bytes[i + 1]);
        text.push_back(static_cast<wchar_t>(low | (high << 8)));
    }
    return text;
}

std::string EncodeCommand(std::wstring_view text) {
    std::string bytes = Utf16LeBytes(text);
    // The two zero bytes form the single NUL unit that ends a command on the wire.
    bytes.append(2, '\0');
    return bytes;
}

std::wstring GreetingText(const std::vector<std::wstring>& capabilities) {
    std::wstring text = L"KEMUTEST";
    if (capabilities.empty()) return text;
    for (const auto& capability : capabilities) text += L"-" + capability;
    text += L" ";
    return text;
}

HostMessage TextMessage(std::wstring text) { return {HostMessageKind::Text, std::move(text), 0}; }

HostMessage NextMessage() { return {HostMessageKind::Next, std::wstring(kNext), 0}; }

HostMessage SlideTextMessage(std::wstring payload) {
    // Two bytes per unit, the same count that a header would announce for this payload.
    const std::size_t bytes = payload.size() * 2;
    return {HostMessageKind::SlideText, std::move(payload), bytes};
}

std::wstring Describe(const HostMessage& message) {
    std::wstring line;
    if (message.kind == HostMessageKind::SlideText) {
        // A blank follows the colon only when there is payload, so an empty slide text reads
        // "PPTFILE 0:" with nothing after it.
        line = std::wstring(kSlideTextPrefix) + L" " + std::to_wstring(message.byteCount) + L":";
        if (!message.text.empty()) line += L" ";
    }
    for (wchar_t unit : message.text) {
        switch (unit) {
            case L'\r': line += L"\\r"; break;
            case L'\n': line += L"\\n"; break;
            case L'\t': line += L"\\t"; break;
            default:
                // Other C0 controls and DEL become \x plus two hex digits, so unit 0x1B shows as
                // \x1B; units above 0x7F pass through unchanged.
                if (unit < 0x20 || unit == 0x7F) {
                    wchar_t escaped[8];
                    std::swprintf(escaped, 8, L"\\x%02X", static_cast<unsigned>(unit));
                    line += escaped;
                } else {
                    line += unit;
                }
        }
    }
    return line;
}

bool MatchesPattern(std::wstring_view described, std::wstring_view pattern) {
    // Only a final star is special; a star anywhere else is compared literally, and the pattern
    // "*" alone matches every description.
    if (!pattern.empty() && pattern.back() == L'*') {
        pattern.remove_suffix(1);
        // substr clips at the end of described, so a description shorter than the prefix compares
        // unequal.
        return described.substr(0, pattern.size()) == pattern;
    }
    return described == pattern;
}

long ParseSlideTextHeader(std::wstring_view text) {
    // The shortest header is the prefix, one digit and the closing '>'.
    if (text.size() < kSlideTextPrefix.size() + 2) return -1;
    if (text.substr(0, kSlideTextPrefix.size()) != kSlideTextPrefix || text.back() != L'>') return -1;
    const std::wstring_view digits = text.substr(kSlideTextPrefix.size(), text.size() - kSlideTextPrefix.size() - 1);
    // Five digits cover the largest count of 32766; a lone 0 is accepted and announces an empty
    // payload.
    if (digits.size() > 5 || (digits.size() > 1 && digits.front() == L'0')) return -1;
    long count = 0;
    for (wchar_t digit : digits) {
        if (digit < L'0' || digit > L'9') return -1;
        count = count * 10 + (digit - L'0');
    }
    // An odd count could not hold whole UTF-16 units. PPTFILE24> yields 24, while PPTFILE23> and
    // PPTFILE40000> yield -1 and are kept as plain text.
    if (count % 2 != 0 || count > static_cast<long>(kMaxSlideTextBytes)) return -1;
    return count;
}

std::vector<HostMessage> HostStreamDecoder::Feed(std::string_view bytes) {
    // Bytes left over from earlier calls stay at the front of buffer_, so a unit or message split
    // across reads is completed here.
    buffer_.append(bytes.data(), bytes.size());
    std::vector<HostMessage> messages;
    std::size_t offset = 0;
    while (DecodeOne(offset, messages)) {
    }
    // Consumed bytes are erased once per call, not once per message; offset carries the progress
    // between DecodeOne calls.
    buffer_.erase(0, offset);
    return messages;
}

void HostStreamDecoder::Reset() {
    buffer_.clear();
    inPayload_ = false;
    payloadBytes_ = 0;
}

bool HostStreamDecoder::DecodeOne(std::size_t& offset, std::vector<HostMessage>& out) {
    const std::size_t available = buffer_.size() - offset;
    if (inPayload_) {
        // The payload is raw: NUL units or "NEXT" inside it are text, not framing.
        if (available < payloadBytes_) return false;
        HostMessage message{HostMessageKind::SlideText,
                            FromUtf16LeBytes(std::string_view(buffer_).substr(offset, payloadBytes_)), payloadBytes_};
        // Normal framing resumes after the payload; the header's own NUL unit was consumed when
        // the header was read.
        offset += payloadBytes_;
        inPayload_ = false;
        payloadBytes_ = 0;
        out.push_back(std::move(message));
        return true;
    }

    // A trailing odd byte stays buffered until its partner arrives.
    const std::size_t units = available / 2;
    if (units == 0) return false;
    auto unit = [&](std::size_t i) { return UnitAt(buffer_, offset + 2 * i); };

    // A NUL unit where a message should begin is the terminator of a "NEXT"
    // that was cut off from it; the host never sends an empty text.
    if (unit(0) == L'\0') {
        offset += 2;
        return true;
    }

    // The probe's "NEXT" has no terminator, so it is recognised by its letters.
    std::size_t matched = 0;
    while (matched < kNext.size() && matched < units && unit(matched) == kNext[matched]) ++matched;
    if (matched == kNext.size()) {
        offset += kNext.size() * 2;
        out.push_back(NextMessage());
        return true;
    }
    // When every available unit matched the start of NEXT, such as "NE" alone so far, it waits for
    // more instead of reading a text.
    if (matched == units) return false;

    std::size_t end = 0;
    while (end < units && unit(end) != L'\0') ++end;
    // No NUL unit yet, so the text is incomplete and stays buffered.
    if (end == units) return false;

    std::wstring text;
    text.reserve(end);
    for (std::size_t i = 0; i < end; ++i) text.push_back(unit(i));
    // Skips the text and its NUL unit; "ABC" advances offset by 8 bytes.
    offset += (end + 1) * 2;

    // Any text that is not a valid header, including one with an odd or oversized count, is
    // delivered as an ordinary text.
    const long payloadBytes = ParseSlideTextHeader(text);
    if (payloadBytes < 0) {
        out.push_back(TextMessage(std::move(text)));
    } else if (payloadBytes == 0) {
        // A zero count has no payload to wait for, so the slide text is complete at once.
        out.push_back(SlideTextMessage(L""));
    } else {
        // The payload itself is taken by the next DecodeOne call, which Feed's loop makes
        // immediately.
        inPayload_ = true;
        payloadBytes_ = static_cast<std::size_t>(payloadBytes);
    }
    return true;
}

}  // namespace telora::handset
