/*
 * Renders one deck slide to a PNG or JPEG file and reads such files back as plain pixel arrays.
 * DrawSlidePicture checks the size and has Draw paint the background, title and body with GDI into
 * a top-down 32-bit DIB section. It then hands the DIB's bits to Encode, which wraps them in a WIC
 * bitmap, converts them to 24-bit BGR and writes them through a file stream; a failure at either
 * stage deletes the file. DecodePicture takes the reverse path through WIC and converts the first
 * frame to 32-bit BGR. Each direction creates its own imaging factory, so COM must already be in
 * use on the thread.
 */
#include "tools/pptstub/SlidePicture.h"

#include <wincodec.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "common/Handles.h"

namespace telora::pptstub {
namespace {

// Weighted brightness with integer weights that sum to 1000, compared with mid-grey 128 scaled by
// 1000. For example, RGB(40, 40, 40) gives 40000, which is under 128000, so it counts as dark and
// gets white text.
bool IsDark(COLORREF colour) {
    return GetRValue(colour) * 299 + GetGValue(colour) * 587 + GetBValue(colour) * 114 < 128 * 1000;
}

// Creates a fresh factory on each call; hr carries CoCreateInstance's result out, and the returned
// pointer is empty when that failed.
ComPtr<IWICImagingFactory> ImagingFactory(HRESULT& hr) {
    ComPtr<IWICImagingFactory> factory;
    hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                            factory.putVoid());
    return factory;
}

// A negative height asks GDI for a character height in pixels rather than a cell height, so the
// text scales with the picture's pixel size.
UniqueFont SlideFont(int height, int weight) {
    return UniqueFont(::CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial"));
}

// The slide drawn by GDI into a top-down 32-bit bitmap whose bits are given back.
struct DrawnSlide {
    UniqueBitmap bitmap;
    // Points into the DIB section's memory, which bitmap owns, so it is only valid while bitmap
    // lives; this is why Encode takes the whole DrawnSlide.
    void* bits = nullptr;
};

HRESULT Draw(const DeckSlide& slide, int index, int width, int height, DrawnSlide& drawn) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 is the top row, as the WIC memory bitmap
    // and DecodePicture's row order expect.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // GDI allocates the pixel memory and stores its address in drawn.bits; both the handle and the
    // pointer must be valid before drawing.
    drawn.bitmap.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &drawn.bits, nullptr, 0));
    if (!drawn.bitmap || !drawn.bits) return E_OUTOFMEMORY;
    UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    if (!dc) return E_FAIL;
    // The bitmap stays selected into the DC only until the end of the function; SelectedObject
    // puts the old one back before dc is deleted.
    SelectedObject selected(dc.get(), drawn.bitmap.get());

    const COLORREF background = SlideBackground(index);
    RECT whole{0, 0, width, height};
    UniqueBrush brush(::CreateSolidBrush(background));
    ::FillRect(dc.get(), &whole, brush.get());
    ::SetBkMode(dc.get(), TRANSPARENT);
    ::SetTextColor(dc.get(), IsDark(background) ? RGB(255, 255, 255) : RGB(0, 0, 0));

    // The margin scales with the width, for example 64 pixels at 1280 wide; the max keeps it at
    // least 1 for tiny pictures.
    const int margin = std::max(1, width / 20);
    // At 1280 by 720 the title runs from y 64 to 208 and the body (next line) from 240 to 656, so
    // neither touches a corner.
    RECT titleArea{margin, margin, width - margin, margin + height / 5};
    RECT bodyArea{margin, titleArea.bottom + margin / 2, width - margin, height - margin};
    // A slide without a title placeholder draws an empty title, leaving the title area as plain
    // background.
    const std::wstring title = slide.hasTitle ? slide.title : std::wstring();
    {
        // The title is a tenth of the height, 72 pixels at 720, and never under 4.
        UniqueFont font = SlideFont(std::max(4, height / 10), FW_BOLD);
        SelectedObject titleFont(dc.get(), font.get());
        ::DrawTextW(dc.get(), title.c_str(), static_cast<int>(title.size()), &titleArea,
                    DT_LEFT | DT_TOP | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    {
        // The body's paragraphs are joined by "\r", as PowerPoint joins them.
        std::wstring body = slide.body;
        // DrawTextW breaks lines on '\n', so each '\r' becomes a line break.
        std::replace(body.begin(), body.end(), L'\r', L'\n');
        // The body is an eighteenth of the height, 40 pixels at 720.
        UniqueFont font = SlideFont(std::max(4, height / 18), FW_NORMAL);
        SelectedObject bodyFont(dc.get(), font.get());
        ::DrawTextW(dc.get(), body.c_str(), static_cast<int>(body.size()), &bodyArea,
                    DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    }
    ::GdiFlush();
    // Reached only after GdiFlush, so every batched GDI call has landed in the bits that Encode
    // reads directly.
    return S_OK;
}

HRESULT Encode(const DrawnSlide& drawn, int width, int height, PictureFormat format, const std::wstring& path) {
    HRESULT hr = S_OK;
    const ComPtr<IWICImagingFactory> factory = ImagingFactory(hr);
    if (FAILED(hr)) return hr;
    // Four bytes per pixel with no row padding, which matches a 32-bit DIB section's rows exactly.
    const UINT stride = static_cast<UINT>(width) * 4;
    ComPtr<IWICBitmap> source;
    // The WIC bitmap reads the DIB's bits as 32bppBGR, whose fourth byte is ignored, as in GDI's
    // BI_RGB pixels.
    hr = factory->CreateBitmapFromMemory(static_cast<UINT>(width), static_cast<UINT>(height), GUID_WICPixelFormat32bppBGR,
                                         stride, stride * static_cast<UINT>(height), static_cast<BYTE*>(drawn.bits),
                                         source.put());
    if (FAILED(hr)) return hr;
    // Both encoders take 24-bit colour; the fourth byte of GDI's pixels is unused.
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(hr = factory->CreateFormatConverter(converter.put()))) return hr;
    hr = converter->Initialize(source.get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return hr;

    ComPtr<IWICStream> stream;
    if (FAILED(hr = factory->CreateStream(stream.put()))) return hr;
    // Creates or replaces the file at path; from here on, a failure leaves a partial file that
    // DrawSlidePicture deletes.
    if (FAILED(hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE))) return hr;
    ComPtr<IWICBitmapEncoder> encoder;
    // Any format other than Png is encoded as JPEG.
    const GUID& container = format == PictureFormat::Png ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg;
    if (FAILED(hr = factory->CreateEncoder(container, nullptr, encoder.put()))) return hr;
    if (FAILED(hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache))) return hr;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    if (FAILED(hr = encoder->CreateNewFrame(frame.put(), options.put()))) return hr;
    if (FAILED(hr = frame->Initialize(options.get()))) return hr;
    if (FAILED(hr = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)))) return hr;
    // SetPixelFormat may swap in the nearest format the encoder takes; anything but 24-bit BGR is
    // refused rather than written in the wrong layout.
    WICPixelFormatGUID pixelFormat = GUID_WICPixelFormat24bppBGR;
    if (FAILED(hr = frame->SetPixelFormat(&pixelFormat))) return hr;
    if (pixelFormat != GUID_WICPixelFormat24bppBGR) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // The converter pulls the DIB's rows only now, as WriteSource reads it.
    if (FAILED(hr = frame->WriteSource(converter.get(), nullptr))) return hr;
    if (FAILED(hr = frame->Commit())) return hr;
    // The frame and then the encoder must both commit before the file is complete.
    return encoder->Commit();
}

}  // namespace

// Negative indices count as 0, and each channel stays within 40 to 215. For example, index 2 gives
// red 40 + 106 = 146, green 40 + 194 % 176 = 58 and blue 40 + 302 % 176 = 166.
COLORREF SlideBackground(int index) {
    const int i = std::max(index, 0);
    return RGB(40 + (i * 53) % 176, 40 + (i * 97) % 176, 40 + (i * 151) % 176);
}

std::optional<PictureFormat> PictureFormatOf(const std::wstring& filterName) {
    std::wstring upper = filterName;
    // Upper-cases each character so the comparison ignores case; any other name, the empty one
    // included, gives no format.
    for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    if (upper == L"PNG") return PictureFormat::Png;
    if (upper == L"JPG" || upper == L"JPEG") return PictureFormat::Jpeg;
    return std::nullopt;
}

HRESULT DrawSlidePicture(const DeckSlide& slide, int index, int width, int height, PictureFormat format,
                         const std::wstring& path) {
    // Checked before anything is created, so a bad size leaves any existing file at path
    // untouched.
    if (width < 1 || height < 1 || width > kMaxExportSide || height > kMaxExportSide) return E_INVALIDARG;
    DrawnSlide drawn;
    HRESULT hr = Draw(slide, index, width, height, drawn);
    if (SUCCEEDED(hr)) hr = Encode(drawn, width, height, format, path);
    // A picture that failed half-way is no picture.
    if (FAILED(hr)) ::DeleteFileW(path.c_str());
    return hr;
}

COLORREF DecodedPicture::At(int x, int y) const {
    // Row-major indexing with no bounds check; x must lie in [0, width) and y in [0, height).
    const UINT pixel = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    // Pixels hold 0x00RRGGBB, and RGB() repacks the channels into COLORREF's own order.
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

std::optional<DecodedPicture> DecodePicture(const std::wstring& path) {
    HRESULT hr = S_OK;
    const ComPtr<IWICImagingFactory> factory = ImagingFactory(hr);
    if (FAILED(hr)) return std::nullopt;
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.put()))) {
        return std::nullopt;
    }
    ComPtr<IWICBitmapFrameDecode> frame;
    // Only the first frame of the file is read.
    if (FAILED(decoder->GetFrame(0, frame.put()))) return std::nullopt;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
        return std::nullopt;
    }
    UINT width = 0, height = 0;
    // The same kMaxExportSide limit as Export bounds the buffer, so width * height * 4 stays
    // within UINT for the CopyPixels sizes below.
    if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > kMaxExportSide ||
        height > kMaxExportSide) {
        return std::nullopt;
    }
    DecodedPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(static_cast<size_t>(width) * height);
    // The stride is width * 4 with no padding, so each UINT is one pixel. In memory each pixel is
    // B, G, R and a spare byte, which on little-endian Windows reads as 0xXXRRGGBB.
    if (FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4,
                                     reinterpret_cast<BYTE*>(picture.pixels.data())))) {
        return std::nullopt;
    }
    // Clears the spare byte, whose value the converter does not fix, so pixels compare as
    // 0x00RRGGBB.
    for (auto& pixel : picture.pixels) pixel &= 0xFFFFFF;
    return picture;
}

}  // namespace telora::pptstub
