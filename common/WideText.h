// Small helpers over NUL-terminated UTF-16 text, shared by the host and the
// plug-in.
#pragma once

#include <cwchar>
#include <string>

namespace telora {

inline bool Contains(const wchar_t* text, const wchar_t* word) {
    return text != nullptr && std::wcsstr(text, word) != nullptr;
}

inline bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
    return text != nullptr && std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

inline bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// Upper-cases a to z and leaves every other unit alone, whatever the locale:
// the host matches handset text this way.
inline wchar_t UpperAsciiLetter(wchar_t unit) {
    return (unit >= L'a' && unit <= L'z') ? static_cast<wchar_t>(unit - L'a' + L'A') : unit;
}

inline void UpperAsciiLettersInPlace(wchar_t* text) {
    for (; text != nullptr && *text != L'\0'; ++text) *text = UpperAsciiLetter(*text);
}

inline std::wstring UpperAsciiLetters(std::wstring text) {
    for (wchar_t& unit : text) unit = UpperAsciiLetter(unit);
    return text;
}

}  // namespace telora
