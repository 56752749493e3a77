/*
 * Reads a deck file from disk in one piece and hands its bytes to ParseDeck. Opening or reading
 * failures come back as a DeckParseResult with ok false, errorLine 0 and a message naming the
 * path.
 */
#include "tools/pptstub/DeckFile.h"

#include <windows.h>

#include "common/Handles.h"

namespace telora::pptstub {
namespace {

DeckParseResult ReadFailure(std::wstring message) {
    DeckParseResult result;
    result.error = std::move(message);
    return result;
}

}  // namespace

DeckParseResult ReadDeckFile(const std::wstring& path) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ReadFailure(L"cannot open " + path);
    LARGE_INTEGER size{};
    // Files over 16 MiB are refused, which also keeps the size within the DWORD that ReadFile
    // takes.
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > 16 * 1024 * 1024) {
        return ReadFailure(L"cannot read " + path);
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips ReadFile and parses as a deck with no slides, which ParseDeck accepts.
    if (!bytes.empty() && (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return ReadFailure(L"cannot read " + path);
    }
    return ParseDeck(bytes);
}

}  // namespace telora::pptstub
