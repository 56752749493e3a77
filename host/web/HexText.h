// Tokens, secrets and hashes travel as lower-case hex digits: one spelling
// each, so that comparing texts compares values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace telora {

inline constexpr size_t kTokenHexDigits = 32;  // 128 bits
inline constexpr size_t kHashHexDigits = 64;   // SHA-256

inline bool IsLowerHex(std::string_view text, size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

inline std::string LowerHex(const unsigned char* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return hex;
}

// The time taken depends only on the lengths, never on where the texts
// differ, so an answer's timing tells nothing about how close a guess was.
inline bool SameSecretText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace telora
