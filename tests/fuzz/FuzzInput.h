// Turns a fuzzer's bytes into the inputs of the text functions: UTF-16
// units as the wire carries them (lone surrogates and NULs included), split
// into a few parts where a function takes more than one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace telora::fuzz {

// Every two bytes one unit, little-endian as on the wire; an odd last byte
// is dropped, as the host drops it.
inline std::wstring Units(const uint8_t* data, size_t size) {
    std::wstring text;
    text.reserve(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    return text;
}

// The units split at each U+0001, into at most `parts` texts.
inline std::vector<std::wstring> Parts(const std::wstring& units, size_t parts) {
    std::vector<std::wstring> result(1);
    for (wchar_t unit : units) {
        if (unit == 1 && result.size() < parts) {
            result.emplace_back();
        } else {
            result.back().push_back(unit);
        }
    }
    result.resize(parts);
    return result;
}

// The text up to its first NUL, as a C string function sees it.
inline std::wstring UpToNul(const std::wstring& text) { return text.substr(0, text.find(L'\0')); }

}  // namespace telora::fuzz
