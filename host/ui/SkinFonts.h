// The fonts of the skinned controls: the face follows the language family
// chosen at start-up, the height follows the screen's dots per inch.
#pragma once

#include <windows.h>

#include <string>

#include "common/Handles.h"

namespace telora {

// Set once at start-up from the system language, before any window exists.
enum class LanguageFamily : int { TraditionalChinese = 1, SimplifiedChinese = 2, Other = 3 };

void SetLanguageFamily(LanguageFamily family);
LanguageFamily CurrentLanguageFamily();

// "新細明體", "宋体" or "Tahoma".
const wchar_t* FaceNameFor(LanguageFamily family);

// The logical height for a font of pointSize points on a device with
// dotsPerInch vertical dots per inch: -(dpi × points) / 72, truncated.
int FontHeight(int dotsPerInch, int pointSize);

// A font of the skin for the device context's resolution: the given face and
// size, default weight and quality, any character set.
UniqueFont MakeSkinFont(HDC dc, const std::wstring& faceName, int pointSize);

}  // namespace telora
