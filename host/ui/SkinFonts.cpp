/*
 * Holds the process-wide language family that chooses the skin's face name, and builds skin fonts
 * whose height follows the vertical resolution of a device context.
 */
#include "host/ui/SkinFonts.h"

#include <atomic>

namespace telora {
namespace {

// It is atomic, so it can be set and read from different threads, and it stays Other until set.
std::atomic<int> languageFamily{static_cast<int>(LanguageFamily::Other)};

// FF_MODERN with the default pitch, as the skin has always asked for.
constexpr BYTE kPitchAndFamily = 0x30;

}  // namespace

void SetLanguageFamily(LanguageFamily family) { languageFamily.store(static_cast<int>(family)); }

LanguageFamily CurrentLanguageFamily() { return static_cast<LanguageFamily>(languageFamily.load()); }

const wchar_t* FaceNameFor(LanguageFamily family) {
    switch (family) {
        case LanguageFamily::TraditionalChinese: return L"新細明體";
        case LanguageFamily::SimplifiedChinese: return L"宋体";
        case LanguageFamily::Other: break;
    }
    // Other, and any value outside the enum, falls through to Tahoma.
    return L"Tahoma";
}

// At 96 dpi and 9 points this gives -864 / 72 = -12; the negative height asks GDI for that
// character height rather than that cell height.
int FontHeight(int dotsPerInch, int pointSize) { return -(dotsPerInch * pointSize) / 72; }

UniqueFont MakeSkinFont(HDC dc, const std::wstring& faceName, int pointSize) {
    const int height = FontHeight(::GetDeviceCaps(dc, LOGPIXELSY), pointSize);
    return UniqueFont(::CreateFontW(height, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, kPitchAndFamily,
                                    faceName.c_str()));
}

}  // namespace telora
