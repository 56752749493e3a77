// Which language module the program runs with: chosen from the system's
// default language and the modules that lie beside the program, and loaded
// from there by its full path, as resources only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/Handles.h"
#include "host/ui/SkinFonts.h"

namespace telora {

inline constexpr wchar_t kFallbackLanguageModule[] = L"Telora_0409.dll";

struct LanguageModuleChoice {
    std::wstring fileName;
    LanguageFamily family;
};

// Chinese goes by the whole identifier (0804 and 1004 Simplified, every
// other Chinese one Traditional) without looking at the files; any other
// language takes the first of fileNames (in the order given) whose two
// characters before the last "." are the primary language in two lowercase
// hexadecimal digits, else Telora_0409.dll.
LanguageModuleChoice ChooseLanguageModule(LANGID language, const std::vector<std::wstring>& fileNames);

// The names of the files Telora_????.dll in the folder, as the directory
// listing returns them.
std::vector<std::wstring> LanguageModulesIn(const std::wstring& folder);

// The module at folder\fileName mapped as a resource image: nothing of it
// runs, and no other file of that name on the search path can take its
// place. Its dialogs, strings and bitmaps are used through the handle.
UniqueLibrary LoadLanguageModule(const std::wstring& folder, const std::wstring& fileName);

struct LoadedLanguage {
    UniqueLibrary module;  // null when not even the fallback loads
    LanguageFamily family = LanguageFamily::Other;
};

// The whole choice for the system's language: the chosen module, or the
// fallback (family Other) when that does not load.
LoadedLanguage LoadLanguageFor(LANGID language, const std::wstring& folder);

}  // namespace telora
