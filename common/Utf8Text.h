// UTF-8 to UTF-16 and back, without the system: the phone's requests arrive
// as UTF-8, the stand-in's decks are UTF-8 files, and both are fuzzed
// natively, where wchar_t is wider than a UTF-16 unit. Text is UTF-16 units
// in a std::wstring on either side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telora {

// Strict UTF-8 (no overlong forms, no encoded surrogates, nothing past
// U+10FFFF, no truncated sequence) to UTF-16; false when the bytes are not
// UTF-8. Characters past U+FFFF become surrogate pairs.
inline bool DecodeUtf8(std::string_view bytes, std::wstring& text) {
    text.clear();
    size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        uint32_t code = 0;
        size_t length = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            length = 2;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            length = 4;
            least = 0x10000;
        } else {
            return false;
        }
        if (at + length > bytes.size()) return false;
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // A shorter form of the same character would let a filter that
        // matches bytes see something else than the one that matches text.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            text.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.push_back(static_cast<wchar_t>(code));
        }
        at += length;
    }
    return true;
}

// UTF-16 units to UTF-8. Host texts may carry lone surrogates (the handset's
// wire and PowerPoint's notes both allow them), which UTF-8 cannot hold: each
// becomes U+FFFD, so the result is always valid UTF-8.
inline std::string EncodeUtf8(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        uint32_t code = static_cast<uint32_t>(text[at]);
        if (code >= 0xD800 && code <= 0xDBFF && at + 1 < text.size()) {
            const auto low = static_cast<uint32_t>(text[at + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++at;
            }
        } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0xFFFF) {
            // A unit wider than 16 bits only exists where wchar_t is, and is
            // no UTF-16 unit.
            code = 0xFFFD;
        }
        // A high surrogate that no low one follows.
        if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
        if (code < 0x80) {
            bytes.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (code >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (code >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (code >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return bytes;
}

}  // namespace telora
