/*
 * Skins standard Windows controls by subclassing them through SetWindowSubclass, with each
 * subclass carrying a pointer to its C++ object as reference data. A parent forwards WM_DRAWITEM
 * and the WM_CTLCOLOR* messages through ReflectToControl, which resends each one at kReflectedBase
 * plus the message so that the control's own procedure answers it. SkinButton draws itself from a
 * bitmap strip, ColorLabel chooses its font, colours and brush, and BitmapField paints its bitmap
 * under transparent text. Attach ties each object to one window, and WM_NCDESTROY or the
 * destructor undoes it, whichever comes first.
 */
#include "host/ui/SkinControls.h"

#include <commctrl.h>
#include <windowsx.h>

#include "host/core/AppMessages.h"
#include "host/ui/SkinFonts.h"

namespace telora {
namespace {

// One subclass id per control class; the procedure tells the classes apart.
constexpr UINT_PTR kSubclassId = 1;
// Marks a window that a SkinButton has taken over, for the radio group walk.
constexpr wchar_t kSkinButtonProperty[] = L"Telora.SkinButton";

// Frames sit left to right in the strip, and DrawFrame reads frame N from x = N × frame width, so
// in a 320-pixel strip the hover frame starts at x = 160.
enum Frame : int { kNormalFrame = 0, kPressedFrame = 1, kHoverFrame = 2, kDisabledFrame = 3 };

// The strip's frame copied unscaled to the rectangle's top-left corner.
void DrawFrame(HDC dc, const RECT& area, HBITMAP strip, int frameWidth, Frame frame) {
    UniqueMemoryDc memory(::CreateCompatibleDC(dc));
    // Without a memory DC nothing is drawn, and the area keeps whatever was there.
    if (!memory) return;
    // selected is declared after memory, so it is destroyed first and the strip leaves the memory
    // DC before that DC is deleted.
    SelectedObject selected(memory.get(), strip);
    ::BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory.get(),
             frame * frameWidth, 0, SRCCOPY);
}

// Subclasses window for the control object self; slot is the object's record
// of its window, set only on success.
bool TakeOver(HWND& slot, HWND window, SUBCLASSPROC procedure, const void* self) {
    // Refuses a null window, and refuses a second window for an object that already holds one, so
    // one object never subclasses two controls.
    if (!window || slot) return false;
    // The object pointer travels as reference data and comes back as the last argument of the
    // procedure.
    if (!::SetWindowSubclass(window, procedure, kSubclassId, reinterpret_cast<DWORD_PTR>(self))) return false;
    // slot is set only once the subclass is in place, so a failed attempt leaves the object free
    // to attach later.
    slot = window;
    return true;
}

void GiveBack(HWND& slot, SUBCLASSPROC procedure) {
    if (!slot) return;
    ::RemoveWindowSubclass(slot, procedure, kSubclassId);
    // Clearing slot lets the same object be attached again.
    slot = nullptr;
}

void FillButtonFace(HDC dc, const RECT& area) { ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE)); }

// done reports whether TrackMouseEvent accepted the request, and callers change hover_ only then,
// so hover_ follows tracking that actually started or stopped.
void TrackLeave(HWND window, DWORD flags, bool& done) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = flags;
    track.hwndTrack = window;
    done = ::TrackMouseEvent(&track) != FALSE;
}

}  // namespace

bool ReflectToControl(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    HWND control = nullptr;
    // The control comes from hwndItem for WM_DRAWITEM and from lParam for the WM_CTLCOLOR*
    // messages, and any other message is left to the caller.
    switch (message) {
        case WM_DRAWITEM:
            control = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
            break;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORLISTBOX:
            control = reinterpret_cast<HWND>(lParam);
            break;
        default:
            return false;
    }
    // With a null control handle there is nothing to forward to.
    if (!control) return false;
    // A control that is not one of ours answers 0, and the parent's default
    // handling follows.
    const LRESULT answer = ::SendMessageW(control, kReflectedBase + message, wParam, lParam);
    // For example, a SkinButton answers kReflectedBase + WM_DRAWITEM with TRUE, and a ColorLabel
    // answers its colour request with a brush handle; either non-zero answer becomes result.
    if (!answer) return false;
    result = answer;
    return true;
}

// Returns {0, 0} for a null bitmap or when GetObjectW fails, and callers test cx to mean "no
// bitmap".
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !::GetObjectW(bitmap, sizeof info, &info)) return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

// Loads from the module that LanguageModule returns, so the bitmaps follow the language; a missing
// resource gives a null handle.
UniqueBitmap LoadSkinBitmap(UINT id) {
    return UniqueBitmap(::LoadBitmapW(LanguageModule(), MAKEINTRESOURCEW(id)));
}

// Draws nothing without a memory DC or a bitmap; size only clips, and the bitmap is never
// stretched.
void PaintBitmap(HDC dc, HBITMAP bitmap, SIZE size) {
    UniqueMemoryDc memory(::CreateCompatibleDC(dc));
    if (!memory || !bitmap) return;
    // As in DrawFrame, the selection is undone before the memory DC is deleted.
    SelectedObject selected(memory.get(), bitmap);
    ::BitBlt(dc, 0, 0, size.cx, size.cy, memory.get(), 0, 0, SRCCOPY);
}

// ---------------------------------------------------------------------------
// SkinButton

SkinButton::~SkinButton() { Detach(); }

bool SkinButton::Attach(HWND button) {
    if (!TakeOver(window_, button, &SkinButton::Procedure, this)) return false;
    // The kind has to be read before the style is switched to BS_OWNERDRAW below, which makes the
    // system ask the parent to draw it; from then on the check state lives in checked_, and the
    // property set below is what IsSkinButton and the radio-group walk look for.
    const LONG_PTR style = ::GetWindowLongPtrW(button, GWL_STYLE);
    const LONG_PTR low = style & 0xFF;
    // The button type sits in the low style bits: 3 gives (3 & 3) == 3, a check box; 9 gives (9 &
    // 3) == 1 and (9 & 9) == 9, a radio button; 0 matches neither, a push button.
    kind_ = (low & 3) == 3 ? kCheckBox : (low & 9) == 9 ? kRadio : kPush;
    ::SetWindowLongPtrW(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    ::SetPropW(button, kSkinButtonProperty, reinterpret_cast<HANDLE>(this));
    return true;
}

// A second call does nothing, because window_ is null after the first.
void SkinButton::Detach() {
    if (!window_) return;
    ::RemovePropW(window_, kSkinButtonProperty);
    // The tooltip was created with the button as its owner, so once the button is gone its handle
    // is released instead of being destroyed a second time.
    if (!::IsWindow(window_)) tooltip_.release();  // went with its owner
    tooltip_.reset();
    GiveBack(window_, &SkinButton::Procedure);
}

// True only for windows that still carry the property Attach sets and Detach removes.
bool SkinButton::IsSkinButton(HWND window) { return window && ::GetPropW(window, kSkinButtonProperty); }

// Id 0 passes an empty strip, which turns frame mode off and leaves the button's size as it is.
void SkinButton::SetBitmap(UINT bitmapId) { SetStrip(bitmapId > 0 ? LoadSkinBitmap(bitmapId) : UniqueBitmap()); }

void SkinButton::SetStrip(UniqueBitmap strip) {
    strip_ = std::move(strip);
    focusMargin_ = 0;
    // Without a strip the button is painted with the system button face and keeps its size.
    frameMode_ = strip_.valid();
    if (!frameMode_) return;
    const SIZE size = BitmapSize(strip_.get());
    // The strip holds four equal frames side by side: a 320 × 30 strip gives 80 × 30 frames, and
    // the button is resized to 80 × 30 without moving.
    frame_ = {size.cx / 4, size.cy};
    ::SetWindowPos(window_, nullptr, 0, 0, frame_.cx, frame_.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(window_, nullptr, FALSE);
}

void SkinButton::SetTooltip(const std::wstring& text) {
    // The tool's text points into tipText_, the copy kept by this object.
    tipText_ = text;
    TOOLINFOW tool{};
    // The smallest record every version of the common controls takes.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // TTF_IDISHWND makes the whole button the tool, keyed by its handle; without TTF_SUBCLASS,
    // mouse messages reach the tooltip only through RelayToTooltip.
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(window_);
    tool.lpszText = tipText_.data();
    // The first call creates the tooltip, owned by the button, and registers the tool; later calls
    // only change its text.
    if (!tooltip_) {
        tooltip_.reset(::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_,
                                         nullptr, nullptr, nullptr));
        // If creation fails nothing is registered, and the next call tries again.
        if (!tooltip_) return;
        ::SendMessageW(tooltip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        ::SendMessageW(tooltip_.get(), TTM_ACTIVATE, TRUE, 0);
        return;
    }
    ::SendMessageW(tooltip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// std::exchange hands back the old colour, and the new one shows at the next draw.
COLORREF SkinButton::SetTextColor(COLORREF colour) { return std::exchange(textColour_, colour); }

LRESULT CALLBACK SkinButton::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR self) {
    // self is the SkinButton pointer that TakeOver passed as reference data.
    auto* button = reinterpret_cast<SkinButton*>(self);
    // Detach clears window_, so the destroy message is passed on with the window argument instead
    // of through Default.
    if (message == WM_NCDESTROY) {
        button->Detach();
        return ::DefSubclassProc(window, message, wParam, lParam);
    }
    return button->Handle(message, wParam, lParam);
}

LRESULT SkinButton::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefSubclassProc(window_, message, wParam, lParam);
}

// True only when the topmost window under the pointer is the button itself, so a window covering
// it counts as outside.
bool SkinButton::CursorOverButton() const {
    POINT cursor{};
    return ::GetCursorPos(&cursor) && ::WindowFromPoint(cursor) == window_;
}

void SkinButton::RelayToTooltip(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!tooltip_) return;
    MSG relayed{};
    relayed.hwnd = window_;
    relayed.message = message;
    relayed.wParam = wParam;
    relayed.lParam = lParam;
    relayed.time = static_cast<DWORD>(::GetMessageTime());
    // The point is the pair of client coordinates that the mouse message carried in lParam.
    relayed.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::SendMessageW(tooltip_.get(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

void SkinButton::SetCheck(bool checked) {
    // A push button never holds a check, whatever is asked.
    checked_ = checked && kind_ != kPush;
    if (kind_ == kRadio && checked_) {
        // The rest of the group, as the dialog manager walks it; the walk
        // ends where it began (or where it first came back to).
        const HWND parent = ::GetParent(window_);
        HWND first = nullptr;
        // For a group A, B, C with B being checked, the walk visits C, then A, reaches B again and
        // stops, and C and A get kUncheckMessage; first stops a walk that circles without coming
        // back to this button.
        for (HWND other = ::GetNextDlgGroupItem(parent, window_, FALSE); other && other != window_ && other != first;
             other = ::GetNextDlgGroupItem(parent, other, FALSE)) {
            if (!first) first = other;
            // The message is posted rather than sent, so the other buttons clear themselves after
            // this call returns; windows that no SkinButton has taken over are skipped.
            if (IsSkinButton(other)) ::PostMessageW(other, kUncheckMessage, 0, 0);
        }
    }
    ::InvalidateRect(window_, nullptr, FALSE);
}

// A check box toggles, while a radio button only ever becomes checked and leaves clearing to its
// group.
void SkinButton::ClickCheck() { SetCheck(kind_ == kCheckBox ? !checked_ : true); }

LRESULT SkinButton::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            // The frame covers the whole button.
            return 1;
        // The button is owner-drawn now, so the check state is answered from checked_.
        case BM_GETCHECK:
            return checked_ ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            SetCheck(wParam != 0);
            return 0;
        case kUncheckMessage:
            // Repaints only when the state actually changes.
            if (checked_) {
                checked_ = false;
                ::InvalidateRect(window_, nullptr, FALSE);
            }
            return 0;
        case WM_LBUTTONDBLCLK:
            // The second press of a double click is handled as an ordinary press, so quick clicks
            // push the button each time.
            return ::SendMessageW(window_, WM_LBUTTONDOWN, wParam, lParam);
        case WM_LBUTTONDOWN: {
            // Hover ends with the press, but hover_ is cleared only if cancelling the leave
            // tracking succeeded.
            if (hover_) {
                bool cancelled = false;
                TrackLeave(window_, TME_CANCEL | TME_LEAVE, cancelled);
                if (cancelled) hover_ = false;
            }
            // Default runs the system's press handling, including the capture, and pressed_ is set
            // after it returns.
            const LRESULT result = Default(message, wParam, lParam);
            pressed_ = true;
            return result;
        }
        case WM_MOUSEMOVE:
            RelayToTooltip(message, wParam, lParam);
            // While this button holds the capture after a press, BST_PUSHED follows the pointer in
            // and out, and each change repaints.
            if (pressed_ && ::GetCapture() == window_) {
                const bool inside = CursorOverButton();
                const bool pushed = (::SendMessageW(window_, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
                if (pushed != inside) {
                    ::SendMessageW(window_, BM_SETSTATE, inside, 0);
                    ::InvalidateRect(window_, nullptr, FALSE);
                }
            } else if (!hover_) {
                // Otherwise the first move starts leave tracking, and hover_ turns on only if
                // tracking started, so a WM_MOUSELEAVE will clear it.
                bool tracking = false;
                TrackLeave(window_, TME_LEAVE, tracking);
                if (tracking) {
                    hover_ = true;
                    ::InvalidateRect(window_, nullptr, FALSE);
                }
            }
            return Default(message, wParam, lParam);
        case WM_MOUSELEAVE:
            hover_ = false;
            ::InvalidateRect(window_, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP:
            // The check changes before Default, whose handling of the release sends the click
            // notification, so the parent already reads the new state; it changes only if the
            // press began here and ends over the button.
            if (kind_ != kPush && pressed_ && CursorOverButton()) ClickCheck();
            RelayToTooltip(message, wParam, lParam);
            pressed_ = false;
            return Default(message, wParam, lParam);
        case WM_KEYDOWN:
            // Space checks check boxes and radio buttons on the key press, while push buttons
            // leave the space key to Default.
            if (kind_ != kPush && wParam == VK_SPACE) ClickCheck();
            return Default(message, wParam, lParam);
        case WM_KILLFOCUS:
            // Losing focus in the middle of a press drops both the capture and the press, so no
            // button stays pushed.
            if (::GetCapture() == window_) {
                ::ReleaseCapture();
                pressed_ = false;
            }
            return Default(message, wParam, lParam);
        // This is the WM_DRAWITEM that ReflectToControl forwards, and TRUE tells the parent the
        // button was drawn.
        case kReflectedBase + WM_DRAWITEM:
            Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        default:
            return Default(message, wParam, lParam);
    }
}

void SkinButton::Draw(const DRAWITEMSTRUCT& item) {
    // While the mouse holds the button, the pushed look follows the pointer;
    // each change draws again.
    if (pressed_ && ::GetCapture() == window_) {
        const bool over = CursorOverButton();
        const bool pushed = (::SendMessageW(window_, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
        // BM_SETSTATE repaints the button itself, so drawing stops here and the next draw shows
        // the new state.
        if (over != pushed) {
            ::SendMessageW(window_, BM_SETSTATE, over, 0);
            return;
        }
    }
    const HDC dc = item.hDC;
    const RECT& area = item.rcItem;
    const int length = ::GetWindowTextLengthW(window_);
    // One extra slot holds the terminator, and the string is then cut to the count GetWindowTextW
    // copied, so an empty caption gives an empty string.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window_, text.data(), length + 1)));
    RECT textArea = area;
    // Two pixels of padding on each side, plus the focus margin.
    textArea.left += focusMargin_ + 2;
    textArea.right -= focusMargin_ + 2;
    ::SetBkMode(dc, TRANSPARENT);

    // A font is made on each draw from the public faceName and pointSize; selected is declared
    // after it, so the font is deselected before it is deleted.
    UniqueFont font = MakeSkinFont(dc, faceName, pointSize);
    SelectedObject selected(dc, font.get());
    constexpr UINT kTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

    // The disabled look wins over pressed, checked and hover.
    if (item.itemState & ODS_DISABLED) {
        if (frameMode_) {
            DrawFrame(dc, area, strip_.get(), frame_.cx, kDisabledFrame);
        } else {
            FillButtonFace(dc, area);
        }
        ::SetTextColor(dc, ::GetSysColor(COLOR_3DHILIGHT));
        ::DrawTextW(dc, text.c_str(), -1, &textArea, kTextFormat);
        ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
        ::DrawTextW(dc, text.c_str(), -1, &textArea, kTextFormat);
        return;
    }
    // A pressed or checked button shows the pressed frame, with its text moved one pixel right and
    // down.
    if ((item.itemState & ODS_SELECTED) || checked_) {
        if (frameMode_) {
            DrawFrame(dc, area, strip_.get(), frame_.cx, kPressedFrame);
        } else {
            FillButtonFace(dc, area);
        }
        ::OffsetRect(&textArea, 1, 1);
    } else if (frameMode_) {
        DrawFrame(dc, area, strip_.get(), frame_.cx, hover_ ? kHoverFrame : kNormalFrame);
    } else {
        FillButtonFace(dc, area);
    }
    // The focus rectangle is drawn only when the focus margin is positive, inset by that margin.
    if ((item.itemState & ODS_FOCUS) && focusMargin_ > 0) {
        RECT focus = area;
        ::InflateRect(&focus, -focusMargin_, -focusMargin_);
        ::DrawFocusRect(dc, &focus);
    }
    ::SetTextColor(dc, textColour_);
    ::DrawTextW(dc, text.c_str(), -1, &textArea, kTextFormat);
}

// ---------------------------------------------------------------------------
// ColorLabel

ColorLabel::~ColorLabel() { Detach(); }

bool ColorLabel::Attach(HWND label) { return TakeOver(window_, label, &ColorLabel::Procedure, this); }

void ColorLabel::Detach() { GiveBack(window_, &ColorLabel::Procedure); }

LRESULT CALLBACK ColorLabel::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR self) {
    // Only the reflected colour request is answered here; everything else, destroy included, goes
    // on to DefSubclassProc.
    auto* label = reinterpret_cast<ColorLabel*>(self);
    if (message == kReflectedBase + WM_CTLCOLORSTATIC) return label->OnColourRequest(reinterpret_cast<HDC>(wParam));
    // Detaching before passing the message on means no later message reaches this object.
    if (message == WM_NCDESTROY) label->Detach();
    return ::DefSubclassProc(window, message, wParam, lParam);
}

void ColorLabel::EnsureFont() {
    // The font is made on first need, at the resolution of the label's DC; without a window
    // nothing happens.
    if (font_ || !window_) return;
    WindowDc dc(window_);
    font_ = MakeSkinFont(dc.get(), faceName_, pointSize_);
    // The control paints with its own font; it gets the same one.
    ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
}

void ColorLabel::SetFont(const std::wstring& faceName, int pointSize) {
    // With the same face and size and a font already made, there is nothing to do.
    if (faceName == faceName_ && pointSize == pointSize_ && font_) return;
    faceName_ = faceName;
    pointSize_ = pointSize;
    // The control lets go of the old font before it is deleted.
    UniqueFont previous = std::move(font_);
    EnsureFont();
    ::InvalidateRect(window_, nullptr, TRUE);
}

LRESULT ColorLabel::OnColourRequest(HDC dc) {
    // The brush from the previous request is deleted here, so only one brush is alive at a time.
    brush_.reset();
    EnsureFont();
    ::SelectObject(dc, font_.get());
    HBRUSH brush = nullptr;
    // The stock null brush lets the parent's background show; being non-zero, it still counts as
    // an answer in ReflectToControl.
    if (backgroundColour == kTransparent) {
        brush = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
        ::SetBkMode(dc, TRANSPARENT);
    } else {
        brush_.reset(::CreateSolidBrush(backgroundColour));
        brush = brush_.get();
        ::SetBkColor(dc, backgroundColour);
    }
    ::SetTextColor(dc, textColour);
    return reinterpret_cast<LRESULT>(brush);
}

void ColorLabel::InvalidateArea() {
    const HWND parent = ::GetParent(window_);
    RECT area{};
    // Without a parent or a window rectangle nothing is invalidated; otherwise the screen
    // rectangle is mapped through its two corners into the parent's client coordinates, and the
    // parent erases that area.
    if (!parent || !::GetWindowRect(window_, &area)) return;
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
    ::InvalidateRect(parent, &area, TRUE);
}

void ColorLabel::SetText(const std::wstring& text) {
    InvalidateArea();
    ::SetWindowTextW(window_, text.c_str());
}

bool ColorLabel::Fits(const std::wstring& text) {
    EnsureFont();
    WindowDc dc(window_);
    SelectedObject selected(dc.get(), font_.get());
    SIZE extent{};
    RECT client{};
    // The text is measured with the label's own font on its DC: a 130-pixel text in a client area
    // 120 pixels wide does not fit.
    if (!::GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent) ||
        !::GetClientRect(window_, &client)) {
        return true;
    }
    return extent.cx <= client.right - client.left;
}

void ColorLabel::FitHeightToFont() {
    EnsureFont();
    WindowDc dc(window_);
    SelectedObject selected(dc.get(), font_.get());
    TEXTMETRICW metrics{};
    // Without text metrics the label keeps its size.
    if (!::GetTextMetricsW(dc.get(), &metrics)) return;
    // The width is kept and only the height becomes tmHeight.
    RECT area{};
    ::GetWindowRect(window_, &area);
    ::SetWindowPos(window_, nullptr, 0, 0, area.right - area.left, metrics.tmHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------
// BitmapField

BitmapField::~BitmapField() { Detach(); }

bool BitmapField::Attach(HWND edit, UINT bitmapId) {
    bitmapId_ = bitmapId;
    // The bitmap is loaded when it is drawn or measured, not here.
    return TakeOver(window_, edit, &BitmapField::Procedure, this);
}

void BitmapField::Detach() { GiveBack(window_, &BitmapField::Procedure); }

LRESULT CALLBACK BitmapField::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self) {
    auto* field = reinterpret_cast<BitmapField*>(self);
    switch (message) {
        case WM_ERASEBKGND: {
            // The background is loaded on every erase and freed at the end of this case, painted
            // at the client size so that it is clipped, never stretched.
            UniqueBitmap background = LoadSkinBitmap(field->bitmapId_);
            RECT client{};
            ::GetClientRect(window, &client);
            PaintBitmap(reinterpret_cast<HDC>(wParam), background.get(), {client.right, client.bottom});
            return 1;
        }
        case WM_GETDLGCODE:
            // One line to read and copy from: Tab and Enter stay the dialog's,
            // and tabbing in does not select the whole text.
            return ::DefSubclassProc(window, message, wParam, lParam) &
                   ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_HASSETSEL);
        // Both colour messages are answered, because a read-only edit asks with WM_CTLCOLORSTATIC
        // and an editable one with WM_CTLCOLOREDIT.
        case kReflectedBase + WM_CTLCOLORSTATIC:
        case kReflectedBase + WM_CTLCOLOREDIT:
            // The text goes straight onto the bitmap.
            ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
        case WM_NCDESTROY:
            // Detach clears window_, so the message goes on below through the window argument.
            field->Detach();
            break;
        default:
            break;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

void BitmapField::SizeToBitmap() {
    UniqueBitmap background = LoadSkinBitmap(bitmapId_);
    const SIZE size = BitmapSize(background.get());
    // A zero width means there is no bitmap, and the field keeps its size.
    if (size.cx <= 0) return;
    ::SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The text rectangle depends on the new client size, so it is placed after the resize.
    PlaceText();
}

void BitmapField::PlaceText() {
    RECT client{};
    ::GetClientRect(window_, &client);
    WindowDc dc(window_);
    // The DC gets the edit's own font, so the line height matches what the edit draws.
    SelectedObject selected(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(window_, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc.get(), &metrics);
    // Inside the bitmap's frame, one line high, in the middle.
    constexpr int kInset = 6;
    RECT text = client;
    text.left += kInset;
    text.right -= kInset;
    // With a client area 24 high and a font 16 high, the text runs from 4 to 20, with 6 pixels
    // kept clear on the left and right.
    text.top = (client.bottom - metrics.tmHeight) / 2;
    // EM_SETRECTNP sets the rectangle without redrawing, which is why the field is invalidated
    // next.
    text.bottom = text.top + metrics.tmHeight;
    ::SendMessageW(window_, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&text));
    ::InvalidateRect(window_, nullptr, TRUE);
}

// Erasing repaints the bitmap under the transparent text, so old characters do not remain.
void BitmapField::SetText(const std::wstring& text) {
    ::SetWindowTextW(window_, text.c_str());
    ::InvalidateRect(window_, nullptr, TRUE);
}

}  // namespace telora
