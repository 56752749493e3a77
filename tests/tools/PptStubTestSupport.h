// Helpers for the tests that run the PowerPoint stand-in: fixture decks, a
// clean stand-in per test, and IDispatch calls with everything they returned.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

#include "common/Handles.h"
#include "plugin/PptAutomation.h"
#include "tools/pptstub/StandInSession.h"

namespace telora::pptstub::testing {

// The stand-in registered for one test, with its decks in a folder of their
// own; no stand-in runs before the test or after it.
class StubSession : public StandInSession {
public:
    StubSession();
    ~StubSession();
};

// Connects the way the plug-in does: CLSIDFromProgID, CoCreateInstance for
// IUnknown with every context (without the remote one on E_INVALIDARG), OleRun,
// IDispatch.
ComPtr<IDispatch> ConnectPowerPoint(HRESULT* failure = nullptr);

// Everything one IDispatch::Invoke gave back.
struct Invoked {
    HRESULT hr = E_FAIL;
    VARTYPE vt = VT_EMPTY;
    LONG number = 0;
    double real = 0;  // VT_R4, VT_R8
    std::wstring text;
    ComPtr<IDispatch> object;
    std::vector<LONG> numbers;  // VT_ARRAY | VT_I4
    SCODE scode = S_OK;  // EXCEPINFO of DISP_E_EXCEPTION
    std::wstring source;
    std::wstring description;
    UINT argError = ~0u;
};

// args in the order of the member's parameters (first parameter first); a
// property put names its one argument DISPID_PROPERTYPUT (namedArgs 1).
Invoked Invoke(IDispatch* target, DISPID id, WORD flags, const std::vector<VARIANT>& args = {},
               UINT namedArgs = 0);

// The member's dispatch identifier by name (IDispatch::GetIDsOfNames);
// DISPID_UNKNOWN when the object does not know it.
DISPID IdOfName(IDispatch* target, const wchar_t* name);

// A text argument (VT_BSTR); the test keeps the object while the call runs.
class TextArgument {
public:
    explicit TextArgument(const wchar_t* text) : text_(text) {}
    VARIANT get() const {
        VARIANT v;
        ::VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = text_.get();
        return v;
    }

private:
    UniqueBstr text_;
};

// An array argument (VT_ARRAY | element, from index 0) of VT_I4 or VT_R8
// numbers; the test keeps the object while the call runs.
class ArrayArgument {
public:
    explicit ArrayArgument(const std::vector<LONG>& values, VARTYPE element = VT_I4)
        : element_(element), array_(::SafeArrayCreateVector(element, 0, static_cast<ULONG>(values.size()))) {
        for (LONG i = 0; array_ && i < static_cast<LONG>(values.size()); ++i) {
            LONG whole = values[static_cast<size_t>(i)];
            double real = whole;
            ::SafeArrayPutElement(array_, &i, element == VT_R8 ? static_cast<void*>(&real) : &whole);
        }
    }
    ~ArrayArgument() {
        if (array_) ::SafeArrayDestroy(array_);
    }
    ArrayArgument(const ArrayArgument&) = delete;
    ArrayArgument& operator=(const ArrayArgument&) = delete;
    VARIANT get() const {
        VARIANT v;
        ::VariantInit(&v);
        v.vt = VT_ARRAY | element_;
        v.parray = array_;
        return v;
    }

private:
    VARTYPE element_;
    SAFEARRAY* array_;
};

// An index argument, built as the plug-in builds it.
inline VARIANT I4(LONG value) { return IntegerVariant(value); }

// Shorthands that record a test failure when the call does not give the expected kind of result.
ComPtr<IDispatch> GetObjectProperty(IDispatch* target, DISPID id);
ComPtr<IDispatch> CallObjectMethod(IDispatch* target, DISPID id, LONG index);
std::wstring GetText(IDispatch* target, DISPID id);
LONG GetInt(IDispatch* target, DISPID id);

}  // namespace telora::pptstub::testing
