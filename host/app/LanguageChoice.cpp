/*
 * Picks and loads the resource module for a system language identifier. LanguageModulesIn lists
 * the candidate files beside the program, ChooseLanguageModule picks one by name, and
 * LoadLanguageFor loads it, retrying with the fallback module when the choice will not load.
 */
#include "host/app/LanguageChoice.h"

#include <cwchar>

namespace telora {
namespace {

constexpr LANGID kChinese = 0x04;
constexpr LANGID kSimplifiedChina = 0x0804;
constexpr LANGID kSimplifiedSingapore = 0x1004;
constexpr LANGID kTraditional = 0x0404;

std::wstring ModuleNameFor(LANGID language) {
    wchar_t name[32];
    // Four lowercase hexadecimal digits, so kSimplifiedChina gives Telora_0804.dll; the 32-unit
    // buffer easily holds that 15-character name.
    std::swprintf(name, 32, L"Telora_%04x.dll", static_cast<unsigned>(language));
    return name;
}

}  // namespace

LanguageModuleChoice ChooseLanguageModule(LANGID language, const std::vector<std::wstring>& fileNames) {
    // The low ten bits are the primary language: 0x0C04 masks to 0x04, Chinese, and being neither
    // Simplified identifier it takes Telora_0404.dll.
    const unsigned primary = language & 0x3FF;
    if (primary == kChinese) {
        if (language == kSimplifiedChina || language == kSimplifiedSingapore) {
            return {ModuleNameFor(kSimplifiedChina), LanguageFamily::SimplifiedChinese};
        }
        return {ModuleNameFor(kTraditional), LanguageFamily::TraditionalChinese};
    }
    wchar_t key[8];
    std::swprintf(key, 8, L"%02x", primary);
    for (const std::wstring& name : fileNames) {
        const size_t dot = name.rfind(L'.');
        // A name with fewer than two characters before its dot is skipped, so the compare never
        // starts before the string.
        if (dot == std::wstring::npos || dot < 2) continue;
        // The primary language's digits; the sub-language ones in front of
        // them do not matter.
        if (name.compare(dot - 2, 2, key) == 0) return {name, LanguageFamily::Other};
    }
    // Returned even when fileNames is empty or lacks the fallback; only the load finds out whether
    // it exists.
    return {kFallbackLanguageModule, LanguageFamily::Other};
}

std::vector<std::wstring> LanguageModulesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    UniqueFind search(::FindFirstFileW((folder + L"\\Telora_????.dll").c_str(), &entry));
    // A failed search or no matching file gives an empty list, so every non-Chinese language then
    // takes the fallback.
    if (!search) return names;
    do {
        names.emplace_back(entry.cFileName);
    } while (::FindNextFileW(search.get(), &entry));
    return names;
}

UniqueLibrary LoadLanguageModule(const std::wstring& folder, const std::wstring& fileName) {
    const std::wstring path = folder + L"\\" + fileName;
    return UniqueLibrary(
        ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

LoadedLanguage LoadLanguageFor(LANGID language, const std::wstring& folder) {
    const LanguageModuleChoice choice = ChooseLanguageModule(language, LanguageModulesIn(folder));
    LoadedLanguage loaded;
    loaded.module = LoadLanguageModule(folder, choice.fileName);
    loaded.family = choice.family;
    // When the choice was the fallback itself, it is tried twice; a null module after this tells
    // the caller nothing loaded.
    if (!loaded.module) {
        loaded.module = LoadLanguageModule(folder, kFallbackLanguageModule);
        loaded.family = LanguageFamily::Other;
    }
    return loaded;
}

}  // namespace telora
