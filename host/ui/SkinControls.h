// The skinned controls of the host's dialogs, each a subclass of a standard
// control: SkinButton (an owner-drawn button painted from a four-frame bitmap
// strip, with hover tracking, a tooltip and a text colour of its own),
// ColorLabel (a static text with its own font, colour and a transparent or
// solid background) and BitmapField (a read-only edit field on a bitmap).
//
// The parent hands the controls what the system sends it about them
// (WM_DRAWITEM, WM_CTLCOLOR...) through ReflectToControl, so each control
// draws itself.
#pragma once

#include <windows.h>

#include <string>

#include "common/Handles.h"

namespace telora {

// The offset at which a parent passes a control's own notifications back to
// the control (the convention of ATL and MFC, beyond every control's range).
inline constexpr UINT kReflectedBase = WM_USER + 0x1C00;

// For a parent's window or dialog procedure: hands WM_DRAWITEM and the
// WM_CTLCOLOR* messages to the control they are about. true when the control
// answered; result then is the parent's answer.
bool ReflectToControl(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

class SkinButton {
public:
    enum Kind : int { kPush = 0, kCheckBox = 2, kRadio = 4 };
    // Posted to the other skinned buttons of a radio group when one is checked.
    static constexpr UINT kUncheckMessage = WM_USER + 256;

    SkinButton() = default;
    ~SkinButton();
    SkinButton(const SkinButton&) = delete;
    SkinButton& operator=(const SkinButton&) = delete;

    // Takes over a button of a dialog: its kind comes from its style, which
    // then becomes owner-drawn.
    bool Attach(HWND button);
    HWND handle() const { return window_; }

    // Loads the strip from the language module (none for id 0) and makes the
    // button one frame wide and as high as the strip.
    void SetBitmap(UINT bitmapId);
    void SetStrip(UniqueBitmap strip);
    void SetTooltip(const std::wstring& text);
    // Returns the previous colour.
    COLORREF SetTextColor(COLORREF colour);

    // Read when the button draws.
    std::wstring faceName = L"System";
    int pointSize = 9;

    Kind kind() const { return kind_; }
    bool checked() const { return checked_; }
    bool hover() const { return hover_; }
    bool pressed() const { return pressed_; }
    HWND tooltip() const { return tooltip_.get(); }

    // true for a window that a SkinButton has taken over.
    static bool IsSkinButton(HWND window);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
    void Draw(const DRAWITEMSTRUCT& item);
    void SetCheck(bool checked);
    void ClickCheck();
    bool CursorOverButton() const;
    void RelayToTooltip(UINT message, WPARAM wParam, LPARAM lParam);
    void Detach();

    HWND window_ = nullptr;
    Kind kind_ = kPush;
    bool checked_ = false;
    bool hover_ = false;
    bool pressed_ = false;
    bool frameMode_ = false;
    SHORT focusMargin_ = 0;
    COLORREF textColour_ = ::GetSysColor(COLOR_BTNTEXT);
    UniqueBitmap strip_;  // one strip serves all four images
    SIZE frame_{0, 0};
    UniqueWindow tooltip_;
    std::wstring tipText_;
};

class ColorLabel {
public:
    static constexpr COLORREF kTransparent = 0xFFFFFFFF;

    ColorLabel() = default;
    ~ColorLabel();
    ColorLabel(const ColorLabel&) = delete;
    ColorLabel& operator=(const ColorLabel&) = delete;

    bool Attach(HWND label);
    HWND handle() const { return window_; }

    // The font is made once for a face and size, and again only when they change.
    void SetFont(const std::wstring& faceName, int pointSize);
    // Invalidates the label's area on the parent first, so that the parent's
    // background shows through a transparent label before the new text.
    void SetText(const std::wstring& text);
    void InvalidateArea();
    // Makes the label as high as one line of its font.
    void FitHeightToFont();
    // Whether the text fits the label's width in one line of its font (true
    // when that cannot be measured).
    bool Fits(const std::wstring& text);

    COLORREF textColour = RGB(255, 255, 255);
    COLORREF backgroundColour = kTransparent;

    HFONT font() const { return font_.get(); }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);
    LRESULT OnColourRequest(HDC dc);
    void EnsureFont();
    void Detach();

    HWND window_ = nullptr;
    std::wstring faceName_ = L"System";
    int pointSize_ = 9;
    UniqueFont font_;
    UniqueBrush brush_;  // the brush last handed to the parent
};

class BitmapField {
public:
    BitmapField() = default;
    ~BitmapField();
    BitmapField(const BitmapField&) = delete;
    BitmapField& operator=(const BitmapField&) = delete;

    // Takes over an edit control; bitmapId is its background (178 for the
    // shared folder).
    bool Attach(HWND edit, UINT bitmapId);
    HWND handle() const { return window_; }
    // Resizes the field to its bitmap, without moving it; the text is kept
    // inside the bitmap's frame and vertically centred.
    void SizeToBitmap();
    void SetText(const std::wstring& text);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);
    void PlaceText();
    void Detach();

    HWND window_ = nullptr;
    UINT bitmapId_ = 0;
};

// The bitmap's size; {0, 0} without one.
SIZE BitmapSize(HBITMAP bitmap);
// A bitmap of the language module.
UniqueBitmap LoadSkinBitmap(UINT id);
// Copies the bitmap unscaled to the device context at (0, 0), clipped to size.
void PaintBitmap(HDC dc, HBITMAP bitmap, SIZE size);

}  // namespace telora
