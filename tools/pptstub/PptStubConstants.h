// Names shared by the PowerPoint stand-in and the programs that talk to it.
#pragma once

#include <windows.h>

namespace telora::pptstub {

inline constexpr wchar_t kProgId[] = L"Powerpoint.Application";
inline constexpr wchar_t kClsidText[] = L"{52CFE390-628E-40FB-8C9B-6D3AE25063FD}";
inline constexpr CLSID kClsid = {0x52cfe390, 0x628e, 0x40fb, {0x8c, 0x9b, 0x6d, 0x3a, 0xe2, 0x50, 0x63, 0xfd}};

inline constexpr wchar_t kProgramName[] = L"POWERPNT.EXE";
// The running stand-in answers requests on this pipe (see StubProtocol.h).
inline constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\TeloraPptStub";
// Hidden window of the running stand-in; a second launch hands it its files.
inline constexpr wchar_t kHostWindowClass[] = L"TeloraPptStubHost";
// WM_COPYDATA tag: the data is the UTF-16 path of a deck to open.
inline constexpr ULONG_PTR kCopyDataOpenDeck = 0x4B434544;  // "DECK"

inline constexpr wchar_t kShowWindowClass[] = L"screenClass";
inline constexpr wchar_t kDefaultFrameClass[] = L"PP12FRAMECLASS";
// The caption of the stand-in's "save the changes?" prompt (/saveprompt).
inline constexpr wchar_t kSavePromptCaption[] = L"Microsoft PowerPoint";

// How long Slide.Export keeps the stand-in busy unless told otherwise: a
// real PowerPoint takes tens to a few hundred milliseconds for a slide.
inline constexpr DWORD kDefaultExportMs = 80;

// The SlideID of a deck's first slide, as PowerPoint numbers them.
inline constexpr int kFirstSlideId = 256;

// Error codes the stand-in raises (EXCEPINFO.scode of DISP_E_EXCEPTION).
// "Invalid request": no presentation open, no slide show running, no title
// placeholder, or an object whose presentation was closed or show ended.
inline constexpr HRESULT kInvalidRequest = static_cast<HRESULT>(0x80048240);
// An index outside the collection or the presentation's slides.
inline constexpr HRESULT kIndexOutOfRange = static_cast<HRESULT>(0x80070057);

}  // namespace telora::pptstub
