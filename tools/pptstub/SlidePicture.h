// What the stand-in's Slide.Export draws, and how a test reads it back.
//
// A slide is drawn for real with Windows' own imaging: GDI draws its title
// (large, at the top) and its body text on a plain background into a bitmap,
// and the Windows Imaging Component encodes that as PNG or JPEG. The
// background is a function of the slide's index alone, so a test tells one
// slide's picture from another's by any pixel near a corner:
//
//   red   = 40 + (index *  53) % 176
//   green = 40 + (index *  97) % 176
//   blue  = 40 + (index * 151) % 176
//
// (53, 97 and 151 are prime to 176: slides 1 to 176 all differ.) The text
// keeps a margin of a twentieth of the picture's width, never touching the
// corners.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/pptstub/DeckFile.h"

namespace telora::pptstub {

enum class PictureFormat { Png, Jpeg };

// The stand-in's slides are 16:9, 960 by 540 points; Export without a size
// draws at 96 dots an inch, 1280 by 720.
inline constexpr float kSlideWidthPoints = 960.0f;
inline constexpr float kSlideHeightPoints = 540.0f;
inline constexpr int kDefaultExportWidth = 1280;
inline constexpr int kDefaultExportHeight = 720;
// The largest side Export draws.
inline constexpr int kMaxExportSide = 4096;

COLORREF SlideBackground(int index);

// "PNG", "JPG" or "JPEG" (any case), as PowerPoint's graphics filter names.
std::optional<PictureFormat> PictureFormatOf(const std::wstring& filterName);

// Draws slide index of the deck into the file (created or replaced). S_OK,
// or the failing HRESULT of GDI or the imaging component. COM must be in
// use on the calling thread.
HRESULT DrawSlidePicture(const DeckSlide& slide, int index, int width, int height, PictureFormat format,
                         const std::wstring& path);

// A picture file read back: its size and its pixels as 0x00RRGGBB, rows top
// first. Empty when it cannot be decoded. COM must be in use.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<UINT> pixels;
    COLORREF At(int x, int y) const;
};
std::optional<DecodedPicture> DecodePicture(const std::wstring& path);

}  // namespace telora::pptstub
