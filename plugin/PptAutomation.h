// PowerPoint through late-bound automation: one reference type, the fixed set
// of members the plug-in calls (by dispatch identifier, as PowerPoint's type
// library numbers them), and the two ways a call can fail. The errors are C++
// exceptions that stay inside the plug-in: every caller catches them where
// the command decides what a failure means.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <objidl.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace telora {

// A VARIANT holding a 32-bit integer (VT_I4), as PowerPoint takes indexes.
inline VARIANT IntegerVariant(LONG value) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Any failed automation call.
class PptError {
public:
    explicit PptError(HRESULT code) : code_(code) {}
    virtual ~PptError() = default;
    HRESULT code() const { return code_; }

private:
    HRESULT code_;
};

// PowerPoint itself raised an error (DISP_E_EXCEPTION): code() is the scode
// of the exception information, e.g. 0x80048240 when no presentation is open.
class AutomationException : public PptError {
public:
    AutomationException(HRESULT scode, std::wstring description)
        : PptError(scode), description_(std::move(description)) {}
    const std::wstring& description() const { return description_; }

private:
    std::wstring description_;
};

// The call did not reach PowerPoint or was refused by the automation layer
// (the server is gone, wrong arguments, an empty reference): code() is the
// failing HRESULT.
class OleError : public PptError {
public:
    using PptError::PptError;
};

// One automation reference. Copies add a reference; an owning object releases
// its reference when it lets go; a borrowed one never does.
class PptObject {
public:
    PptObject() noexcept = default;
    // Takes over a reference that the caller owns.
    static PptObject Attach(IDispatch* dispatch) noexcept;
    // Refers to an object without adding or ever releasing a reference.
    static PptObject Borrow(IDispatch* dispatch) noexcept;

    PptObject(const PptObject& other) noexcept;
    PptObject& operator=(const PptObject& other) noexcept;
    PptObject(PptObject&& other) noexcept;
    PptObject& operator=(PptObject&& other) noexcept;
    ~PptObject() { Release(); }

    // Releases the reference if owned and becomes empty.
    void Release() noexcept;
    bool empty() const noexcept { return dispatch_ == nullptr; }
    bool owns() const noexcept { return owns_; }
    IDispatch* dispatch() const noexcept { return dispatch_; }

    // One accessor per dispatch identifier and signature. Members that share
    // an identifier share the accessor, whatever object it is applied to.
    PptObject Windows() const;                        // 2002 Application.Windows
    PptObject ActivePresentation() const;             // 2005 Application.ActivePresentation
    PptObject Item(int index) const;                  // 0 DocumentWindows.Item
    PptObject Item(const VARIANT& index) const;       // 0 Slides.Item, Shapes.Item
    PptObject ViewOrTextRange() const;                // 2004 DocumentWindow.View, TextFrame.TextRange
    void GotoSlide(int index) const;                  // 2007 View.GotoSlide
    PptObject SlideOrTitle() const;                   // 2006 View.Slide, Shapes.Title
    std::wstring Name() const;                        // 2025 Presentation.Name
    PptObject Slides() const;                         // 2011 Presentation.Slides
    PptObject SlideShowWindow() const;                // 2047 Presentation.SlideShowWindow
    PptObject ShowViewOrShapes() const;               // 2003 SlideShowWindow.View, Slide.Shapes, NotesPage.Shapes
    void ShowGotoSlide(int index, int resetFlag) const;  // 2021 SlideShowView.GotoSlide
    int CurrentShowPosition() const;                  // 2027 SlideShowView.CurrentShowPosition
    int Count() const;                                // 11 Slides.Count
    int SlideIndex() const;                           // 2018 Slide.SlideIndex
    PptObject NotesPage() const;                      // 2022 Slide.NotesPage
    PptObject TextFrame() const;                      // 121 Shape.TextFrame
    std::wstring Text() const;                        // 0 TextRange.Text

    // Members outside the fixed table, found by name (GetIDsOfNames) on an
    // object of their kind: the identifier then serves every object of that
    // kind. Throws OleError when the object does not know the name.
    DISPID IdOfName(const wchar_t* name) const;
    PptObject ObjectMember(DISPID member) const;
    std::wstring TextMember(DISPID member) const;
    double NumberMember(DISPID member) const;
    // A property that is an array of whole numbers (NamedSlideShow.SlideIDs).
    std::vector<long> NumberListMember(DISPID member) const;
    // A method with one argument that gives an object (Slides.FindBySlideID).
    PptObject ObjectMethod(DISPID member, const VARIANT& argument) const;
    // Slide.Export(FileName, FilterName, ScaleWidth, ScaleHeight).
    void Export(DISPID member, const std::wstring& fileName, const wchar_t* filterName, int width, int height) const;

private:
    // Calls the member and converts its result to resultType (VT_EMPTY: the
    // result is dropped; VT_VARIANT: as it came). Throws AutomationException
    // or OleError.
    void Invoke(DISPID member, WORD kind, VARIANT* arguments, UINT argumentCount,
                VARTYPE resultType, VARIANT* result) const;
    PptObject GetObjectProperty(DISPID member) const;
    int GetIntegerProperty(DISPID member) const;
    std::wstring GetTextProperty(DISPID member) const;
    PptObject CallForObject(DISPID member, VARIANT* arguments, UINT argumentCount) const;

    IDispatch* dispatch_ = nullptr;
    bool owns_ = true;
};

// OLE on the calling thread for one operation: begun when the object is
// made, ended when it goes if beginning it succeeded. Declare it before the
// operation's references so they are released first.
class OleUse {
public:
    OleUse() noexcept;
    ~OleUse();
    OleUse(const OleUse&) = delete;
    OleUse& operator=(const OleUse&) = delete;
    // OleInitialize returned S_OK: this operation brought OLE up on the thread.
    bool initializedHere() const noexcept { return result_ == S_OK; }

private:
    HRESULT result_;
    // The thread's filter before this operation registered the plug-in's
    // (RejectedCalls.h); put back when it ends.
    bool filterRegistered_ = false;
    IMessageFilter* previousFilter_ = nullptr;
};

inline constexpr wchar_t kPowerPointProgId[] = L"Powerpoint.Application";

// Fills application with the running (or newly started) server of classText,
// a ProgID or a "{...}" class identifier. 1 on success; 0 leaves it empty.
// OLE must be in use on the thread (OleUse).
int ConnectAutomationServer(const wchar_t* classText, PptObject& application);
int ConnectPowerPoint(PptObject& application);

// 1 when the active presentation has a slide show window, 0 when either read
// raises an error.
int IsSlideShowRunning(PptObject application);

}  // namespace telora
