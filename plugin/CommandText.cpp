#include "plugin/CommandText.h"

#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "common/WideText.h"

namespace telora {
namespace {

constexpr wchar_t kJumpPrefix[] = L"GOTO";

int HexDigitValue(wchar_t unit) {
    if (unit >= L'0' && unit <= L'9') return unit - L'0';
    if (unit >= L'A' && unit <= L'F') return unit - L'A' + 10;
    if (unit >= L'a' && unit <= L'f') return unit - L'a' + 10;
    return -1;
}

}  // namespace

bool SameWindowClass(const std::wstring& a, const wchar_t* b) {
    const size_t length = std::wcslen(b);
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (UpperAsciiLetter(a[i]) != UpperAsciiLetter(b[i])) return false;
    }
    return true;
}

bool IsPowerPointWindowClass(const std::wstring& windowClass) {
    for (const wchar_t* frameClass : kFrameProbeOrder) {
        if (SameWindowClass(windowClass, frameClass)) return true;
    }
    return SameWindowClass(windowClass, kShowClass);
}

std::optional<CommandParts> SplitCommand(const std::wstring& text) {
    const auto colon = text.find(L':');
    if (colon == std::wstring::npos || colon == 0) return CommandParts{std::wstring(), text};
    CommandParts parts{text.substr(0, colon), text.substr(colon + 1)};
    if (parts.rest.empty()) return std::nullopt;
    return parts;
}

std::wstring WindowQueryClass(const std::wstring& rest) {
    const auto semicolon = rest.find(L';');
    if (semicolon == std::wstring::npos || semicolon == 0) return rest;
    return rest.substr(0, semicolon);
}

std::optional<CommandParts> ReadCommand(const std::wstring& text) { return SplitCommand(UpperAsciiLetters(text)); }

LaunchRequest ParseLaunch(const std::wstring& rest) {
    LaunchRequest request;
    const auto colon = rest.find(L':');
    if (colon == std::wstring::npos || colon == 0) {
        request.remainder = rest;
        return request;
    }
    request.program = rest.substr(0, colon);
    request.remainder = rest.substr(colon + 1);
    const auto angle = request.remainder.find(L'<');
    if (angle != std::wstring::npos && angle > 0) {
        request.argument = request.remainder.substr(0, angle);
        request.remainder.erase(0, angle + 1);
    }
    return request;
}

std::wstring LaunchParameters(const std::wstring& argument) {
    return L"\"" + argument + L"\"";
}

std::vector<std::wstring> SplitKeyTokens(const std::wstring& keys) {
    std::vector<std::wstring> tokens;
    std::wstring left = keys;
    for (auto plus = left.find(L'+'); !left.empty() && plus != std::wstring::npos && plus > 0;
         plus = left.find(L'+')) {
        tokens.push_back(left.substr(0, plus));
        left.erase(0, plus + 1);
    }
    tokens.push_back(left);
    return tokens;
}

std::optional<std::uint8_t> ParseKeyToken(const std::wstring& token) {
    size_t at = 0;
    while (at < token.size() && std::iswspace(token[at])) ++at;
    bool negative = false;
    if (at < token.size() && (token[at] == L'+' || token[at] == L'-')) negative = token[at++] == L'-';
    // "0X" counts as a prefix only when a digit follows: "0X" alone names no key.
    const bool hexPrefix = at + 1 < token.size() && token[at] == L'0' && (token[at + 1] == L'X' || token[at + 1] == L'x');
    if (hexPrefix) {
        if (at + 2 >= token.size() || HexDigitValue(token[at + 2]) < 0) return std::nullopt;
        at += 2;
    }
    // Unsigned arithmetic wraps like the C library's conversion; only the
    // low byte is a key code anyway.
    uint32_t value = 0;
    size_t digits = 0;
    for (; at < token.size() && HexDigitValue(token[at]) >= 0; ++at, ++digits) {
        value = value * 16u + static_cast<uint32_t>(HexDigitValue(token[at]));
    }
    if (digits == 0) return std::nullopt;
    if (negative) value = 0u - value;
    return static_cast<std::uint8_t>(value & 0xFFu);
}

std::optional<std::vector<std::uint8_t>> ParseKeyCombination(const std::wstring& keys) {
    std::vector<std::uint8_t> codes;
    for (const auto& token : SplitKeyTokens(keys)) {
        const auto code = ParseKeyToken(token);
        if (!code) return std::nullopt;
        codes.push_back(*code);
    }
    return codes;
}

bool IsShowToggle(const std::wstring& keys) { return keys == L"0X74" || keys == L"0X1B"; }

bool IsSlideJump(const std::wstring& keys) { return StartsWith(keys, kJumpPrefix); }

bool IsScreenBlanking(const std::wstring& keys) {
    return StartsWith(keys, L"0X42") || StartsWith(keys, L"0X57");
}

int SlideJumpNumber(const std::wstring& keys) {
    const std::wstring number = keys.size() > 4 ? keys.substr(4) : std::wstring();
    // wcstol, not a hand loop: it clamps an overflowing number instead of
    // wrapping it, and the slide index is a 32-bit long on Windows.
    return static_cast<int>(std::wcstol(number.c_str(), nullptr, 10));
}

}  // namespace telora
