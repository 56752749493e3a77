#include "plugin/PptAutomation.h"

#include <ole2.h>

#include <utility>

#include "common/Handles.h"
#include "plugin/RejectedCalls.h"

namespace telora {
namespace {

constexpr DISPID kItemOrText = 0;
constexpr DISPID kSlidesCount = 11;
constexpr DISPID kTextFrame = 121;
constexpr DISPID kWindows = 2002;
constexpr DISPID kShowViewOrShapes = 2003;
constexpr DISPID kViewOrTextRange = 2004;
constexpr DISPID kActivePresentation = 2005;
constexpr DISPID kSlideOrTitle = 2006;
constexpr DISPID kGotoSlide = 2007;
constexpr DISPID kSlides = 2011;
constexpr DISPID kSlideIndex = 2018;
constexpr DISPID kShowGotoSlide = 2021;
constexpr DISPID kNotesPage = 2022;
constexpr DISPID kName = 2025;
constexpr DISPID kCurrentShowPosition = 2027;
constexpr DISPID kSlideShowWindow = 2047;

[[noreturn]] void ThrowAutomationException(EXCEPINFO& info) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    std::wstring description = info.bstrDescription ? std::wstring(info.bstrDescription, ::SysStringLen(info.bstrDescription))
                                                    : std::wstring();
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    throw AutomationException(info.scode, std::move(description));
}

// Moves the reference out of a converted result into an owning object.
PptObject TakeObject(UniqueVariant& result) {
    IDispatch* dispatch = result->pdispVal;
    result->vt = VT_EMPTY;
    return PptObject::Attach(dispatch);
}

}  // namespace

PptObject PptObject::Attach(IDispatch* dispatch) noexcept {
    PptObject object;
    object.dispatch_ = dispatch;
    return object;
}

PptObject PptObject::Borrow(IDispatch* dispatch) noexcept {
    PptObject object;
    object.dispatch_ = dispatch;
    object.owns_ = false;
    return object;
}

PptObject::PptObject(const PptObject& other) noexcept : dispatch_(other.dispatch_) {
    if (dispatch_) dispatch_->AddRef();
}

PptObject& PptObject::operator=(const PptObject& other) noexcept {
    // Reference the new object before letting go of the old: they may be one,
    // and other may be this very object.
    IDispatch* incoming = other.dispatch_;
    if (incoming) incoming->AddRef();
    Release();
    dispatch_ = incoming;
    owns_ = true;
    return *this;
}

PptObject::PptObject(PptObject&& other) noexcept
    : dispatch_(std::exchange(other.dispatch_, nullptr)), owns_(std::exchange(other.owns_, true)) {}

PptObject& PptObject::operator=(PptObject&& other) noexcept {
    if (this != &other) {
        Release();
        dispatch_ = std::exchange(other.dispatch_, nullptr);
        owns_ = std::exchange(other.owns_, true);
    }
    return *this;
}

void PptObject::Release() noexcept {
    IDispatch* dispatch = std::exchange(dispatch_, nullptr);
    if (dispatch && owns_) dispatch->Release();
    owns_ = true;
}

void PptObject::Invoke(DISPID member, WORD kind, VARIANT* arguments, UINT argumentCount,
                       VARTYPE resultType, VARIANT* result) const {
    if (!dispatch_) throw OleError(E_POINTER);
    DISPPARAMS parameters{arguments, nullptr, argumentCount, 0};
    UniqueVariant raw;
    EXCEPINFO exception{};
    UINT badArgument = 0;
    const HRESULT hr = RetryingRejectedCalls([&] {
        raw.clear();
        exception = EXCEPINFO{};
        return dispatch_->Invoke(member, IID_NULL, 0, kind, &parameters, raw.get(), &exception, &badArgument);
    });
    if (hr == DISP_E_EXCEPTION) ThrowAutomationException(exception);
    if (FAILED(hr)) throw OleError(hr);
    if (resultType == VT_EMPTY) return;
    if (resultType == VT_VARIANT) {
        const HRESULT copied = ::VariantCopy(result, raw.get());
        if (FAILED(copied)) throw OleError(copied);
        return;
    }
    const HRESULT converted = ::VariantChangeType(result, raw.get(), 0, resultType);
    if (FAILED(converted)) throw OleError(converted);
}

PptObject PptObject::GetObjectProperty(DISPID member) const {
    UniqueVariant result;
    Invoke(member, DISPATCH_PROPERTYGET, nullptr, 0, VT_DISPATCH, result.get());
    return TakeObject(result);
}

int PptObject::GetIntegerProperty(DISPID member) const {
    UniqueVariant result;
    Invoke(member, DISPATCH_PROPERTYGET, nullptr, 0, VT_I4, result.get());
    return result->lVal;
}

std::wstring PptObject::GetTextProperty(DISPID member) const {
    UniqueVariant result;
    Invoke(member, DISPATCH_PROPERTYGET, nullptr, 0, VT_BSTR, result.get());
    const BSTR text = result->bstrVal;
    return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

PptObject PptObject::CallForObject(DISPID member, VARIANT* arguments, UINT argumentCount) const {
    UniqueVariant result;
    Invoke(member, DISPATCH_METHOD, arguments, argumentCount, VT_DISPATCH, result.get());
    return TakeObject(result);
}

PptObject PptObject::Windows() const { return GetObjectProperty(kWindows); }
PptObject PptObject::ActivePresentation() const { return GetObjectProperty(kActivePresentation); }

PptObject PptObject::Item(int index) const {
    VARIANT argument = IntegerVariant(index);
    return CallForObject(kItemOrText, &argument, 1);
}

PptObject PptObject::Item(const VARIANT& index) const {
    // Invoke may not change its arguments, but DISPPARAMS is not const.
    VARIANT argument = index;
    return CallForObject(kItemOrText, &argument, 1);
}

PptObject PptObject::ViewOrTextRange() const { return GetObjectProperty(kViewOrTextRange); }

void PptObject::GotoSlide(int index) const {
    VARIANT argument = IntegerVariant(index);
    Invoke(kGotoSlide, DISPATCH_METHOD, &argument, 1, VT_EMPTY, nullptr);
}

PptObject PptObject::SlideOrTitle() const { return GetObjectProperty(kSlideOrTitle); }
std::wstring PptObject::Name() const { return GetTextProperty(kName); }
PptObject PptObject::Slides() const { return GetObjectProperty(kSlides); }
PptObject PptObject::SlideShowWindow() const { return GetObjectProperty(kSlideShowWindow); }
PptObject PptObject::ShowViewOrShapes() const { return GetObjectProperty(kShowViewOrShapes); }

void PptObject::ShowGotoSlide(int index, int resetFlag) const {
    // DISPPARAMS lists the arguments last first.
    VARIANT arguments[2] = {IntegerVariant(resetFlag), IntegerVariant(index)};
    Invoke(kShowGotoSlide, DISPATCH_METHOD, arguments, 2, VT_EMPTY, nullptr);
}

int PptObject::CurrentShowPosition() const { return GetIntegerProperty(kCurrentShowPosition); }
int PptObject::Count() const { return GetIntegerProperty(kSlidesCount); }
int PptObject::SlideIndex() const { return GetIntegerProperty(kSlideIndex); }
PptObject PptObject::NotesPage() const { return GetObjectProperty(kNotesPage); }
PptObject PptObject::TextFrame() const { return GetObjectProperty(kTextFrame); }
std::wstring PptObject::Text() const { return GetTextProperty(kItemOrText); }

DISPID PptObject::IdOfName(const wchar_t* name) const {
    if (!dispatch_) throw OleError(E_POINTER);
    std::wstring copy = name;
    LPOLESTR names[] = {copy.data()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = RetryingRejectedCalls([&] { return dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id); });
    if (FAILED(hr)) throw OleError(hr);
    return id;
}

PptObject PptObject::ObjectMember(DISPID member) const { return GetObjectProperty(member); }
std::wstring PptObject::TextMember(DISPID member) const { return GetTextProperty(member); }

double PptObject::NumberMember(DISPID member) const {
    UniqueVariant result;
    Invoke(member, DISPATCH_PROPERTYGET, nullptr, 0, VT_R8, result.get());
    return result->dblVal;
}

std::vector<long> PptObject::NumberListMember(DISPID member) const {
    UniqueVariant raw;
    Invoke(member, DISPATCH_PROPERTYGET, nullptr, 0, VT_VARIANT, raw.get());
    SAFEARRAY* array = raw->parray;
    if ((raw->vt & ~VT_TYPEMASK) != VT_ARRAY || !array || ::SafeArrayGetDim(array) != 1) throw OleError(DISP_E_TYPEMISMATCH);
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(::SafeArrayGetLBound(array, 1, &lower)) || FAILED(::SafeArrayGetUBound(array, 1, &upper))) {
        throw OleError(DISP_E_TYPEMISMATCH);
    }
    // Whatever the elements' type, each as a whole number (VARIANTs from a
    // server written in VBA, Longs from PowerPoint).
    const VARTYPE element = raw->vt & VT_TYPEMASK;
    std::vector<long> numbers;
    for (LONG i = lower; i <= upper; ++i) {
        UniqueVariant item;
        HRESULT got = E_FAIL;
        if (element == VT_VARIANT) {
            got = ::SafeArrayGetElement(array, &i, item.get());
        } else if (element == VT_I4 || element == VT_I2) {
            item->vt = element;
            got = ::SafeArrayGetElement(array, &i, &item->lVal);
        }
        if (FAILED(got) || FAILED(::VariantChangeType(item.get(), item.get(), 0, VT_I4))) throw OleError(DISP_E_TYPEMISMATCH);
        numbers.push_back(item->lVal);
    }
    return numbers;
}

PptObject PptObject::ObjectMethod(DISPID member, const VARIANT& argument) const {
    VARIANT copy = argument;
    return CallForObject(member, &copy, 1);
}

void PptObject::Export(DISPID member, const std::wstring& fileName, const wchar_t* filterName, int width,
                       int height) const {
    UniqueBstr file(fileName.c_str());
    UniqueBstr filter(filterName);
    if (!file.get() || !filter.get()) throw OleError(E_OUTOFMEMORY);
    VARIANT arguments[4];
    // DISPPARAMS lists the arguments last first.
    arguments[0] = IntegerVariant(height);
    arguments[1] = IntegerVariant(width);
    ::VariantInit(&arguments[2]);
    arguments[2].vt = VT_BSTR;
    arguments[2].bstrVal = filter.get();
    ::VariantInit(&arguments[3]);
    arguments[3].vt = VT_BSTR;
    arguments[3].bstrVal = file.get();
    Invoke(member, DISPATCH_METHOD, arguments, 4, VT_EMPTY, nullptr);
}

OleUse::OleUse() noexcept : result_(::OleInitialize(nullptr)) {
    // Fails in a multithreaded apartment, where COM asks no filter: the
    // automation layer's own retries serve there.
    filterRegistered_ = SUCCEEDED(result_) && SUCCEEDED(::CoRegisterMessageFilter(RejectedCallFilter(), &previousFilter_));
    if (!filterRegistered_) previousFilter_ = nullptr;
}

OleUse::~OleUse() {
    if (filterRegistered_) {
        IMessageFilter* ours = nullptr;
        ::CoRegisterMessageFilter(previousFilter_, &ours);
        if (ours) ours->Release();
        if (previousFilter_) previousFilter_->Release();
    }
    // S_FALSE (OLE already up on this thread) still counts one more use, and
    // an unbalanced one would keep the caller's thread initialised forever.
    if (SUCCEEDED(result_)) ::OleUninitialize();
}

int ConnectAutomationServer(const wchar_t* classText, PptObject& application) {
    application.Release();
    CLSID classId{};
    const HRESULT found = classText[0] == L'{' ? ::CLSIDFromString(classText, &classId)
                                               : ::CLSIDFromProgID(classText, &classId);
    if (FAILED(found)) return 0;

    ComPtr<IUnknown> unknown;
    constexpr DWORD kAnyServer = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    constexpr DWORD kLocalServers = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
    HRESULT hr = ::CoCreateInstance(classId, nullptr, kAnyServer, IID_IUnknown, unknown.putVoid());
    // Systems without DCOM reject the remote context as a whole.
    if (hr == E_INVALIDARG) hr = ::CoCreateInstance(classId, nullptr, kLocalServers, IID_IUnknown, unknown.putVoid());
    if (FAILED(hr)) return 0;
    if (FAILED(::OleRun(unknown.get()))) return 0;

    IDispatch* dispatch = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch) return 0;
    application = PptObject::Attach(dispatch);
    return 1;
}

int ConnectPowerPoint(PptObject& application) {
    return ConnectAutomationServer(kPowerPointProgId, application);
}

int IsSlideShowRunning(PptObject application) {
    try {
        const PptObject presentation = application.ActivePresentation();
        presentation.SlideShowWindow();
        return 1;
    } catch (const PptError&) {
        return 0;
    }
}

}  // namespace telora
