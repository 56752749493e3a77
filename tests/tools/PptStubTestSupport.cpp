#include "tests/tools/PptStubTestSupport.h"

#include <gtest/gtest.h>
#include <ole2.h>

namespace telora::pptstub::testing {

StubSession::StubSession() : StandInSession(L"TeloraPptStubDecks") {
    // A non-fatal check, so the test still runs and fails at its own steps.
    EXPECT_TRUE(Register()) << "a stand-in from earlier still runs, or POWERPNT.EXE /regserver failed";
}

StubSession::~StubSession() { EXPECT_TRUE(Shutdown()); }

ComPtr<IDispatch> ConnectPowerPoint(HRESULT* failure) {
    auto fail = [&](HRESULT hr) {
        if (failure) *failure = hr;
        return ComPtr<IDispatch>();
    };
    CLSID clsid{};
    HRESULT hr = ::CLSIDFromProgID(kProgId, &clsid);
    if (FAILED(hr)) return fail(hr);
    ComPtr<IUnknown> unknown;
    hr = ::CoCreateInstance(clsid, nullptr, 0x17, IID_IUnknown, unknown.putVoid());
    // Only E_INVALIDARG triggers the one retry with the narrower context set; any other failure,
    // including one from the retry, goes to fail.
    if (hr == E_INVALIDARG) hr = ::CoCreateInstance(clsid, nullptr, 0x7, IID_IUnknown, unknown.putVoid());
    if (FAILED(hr)) return fail(hr);
    // Puts the object into the running state before it is asked for IDispatch.
    hr = ::OleRun(unknown.get());
    if (FAILED(hr)) return fail(hr);
    ComPtr<IDispatch> dispatch;
    hr = unknown->QueryInterface(IID_IDispatch, dispatch.putVoid());
    if (FAILED(hr)) return fail(hr);
    return dispatch;
}

Invoked Invoke(IDispatch* target, DISPID id, WORD flags, const std::vector<VARIANT>& args, UINT namedArgs) {
    Invoked out;
    if (!target) {
        ADD_FAILURE() << "no object to invoke " << id << " on";
        return out;
    }
    // IDispatch takes arguments last first, so the caller's first-parameter-first list is
    // reversed.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // A property's new value is the argument named DISPID_PROPERTYPUT.
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // The named arguments are the first namedArgs entries of the reversed list, that is the
    // caller's last arguments; for a put they carry DISPID_PROPERTYPUT.
    std::vector<DISPID> names(namedArgs, put ? DISPID_PROPERTYPUT : 0);
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), names.empty() ? nullptr : names.data(),
                      static_cast<UINT>(reversed.size()), namedArgs};
    UniqueVariant result;
    EXCEPINFO exception{};
    out.hr = target->Invoke(id, IID_NULL, 0, flags, &params, result.get(), &exception, &out.argError);
    // The type is kept even when the value is not unpacked below.
    out.vt = result->vt;
    if (result->vt == VT_I4) out.number = result->lVal;
    if (result->vt == VT_R4) out.real = result->fltVal;
    if (result->vt == VT_R8) out.real = result->dblVal;
    if (result->vt == VT_BSTR && result->bstrVal) out.text.assign(result->bstrVal, ::SysStringLen(result->bstrVal));
    if (result->vt == VT_DISPATCH) out.object = ComPtr<IDispatch>::Share(result->pdispVal);
    // Only one-dimensional VT_I4 arrays are unpacked; if the bound queries fail, lower 0 and upper
    // -1 leave the loop empty, and bounds 1 to 3 give three numbers.
    if (result->vt == (VT_ARRAY | VT_I4) && result->parray && ::SafeArrayGetDim(result->parray) == 1) {
        LONG lower = 0;
        LONG upper = -1;
        ::SafeArrayGetLBound(result->parray, 1, &lower);
        ::SafeArrayGetUBound(result->parray, 1, &upper);
        for (LONG i = lower; i <= upper; ++i) {
            LONG number = 0;
            ::SafeArrayGetElement(result->parray, &i, &number);
            out.numbers.push_back(number);
        }
    }
    // EXCEPINFO is read only for DISP_E_EXCEPTION; its strings are freed below in every case.
    if (out.hr == DISP_E_EXCEPTION) {
        out.scode = exception.scode;
        if (exception.bstrSource) out.source = exception.bstrSource;
        if (exception.bstrDescription) out.description = exception.bstrDescription;
    }
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);
    return out;
}

DISPID IdOfName(IDispatch* target, const wchar_t* name) {
    // GetIDsOfNames takes a writable name array, so the name is copied into a buffer of its own.
    std::wstring copy = name;
    LPOLESTR names[] = {copy.data()};
    DISPID id = DISPID_UNKNOWN;
    // A null target and a failed lookup both give DISPID_UNKNOWN.
    if (!target || FAILED(target->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return DISPID_UNKNOWN;
    return id;
}

namespace {

// Checks for S_OK and an object result, adding the exception description to the message, and
// returns the object even when a check failed.
ComPtr<IDispatch> Object(const Invoked& r, DISPID id) {
    EXPECT_EQ(r.hr, S_OK) << "member " << id << ": " << std::string(r.description.begin(), r.description.end());
    EXPECT_EQ(r.vt, VT_DISPATCH) << "member " << id;
    return r.object;
}

}  // namespace

ComPtr<IDispatch> GetObjectProperty(IDispatch* target, DISPID id) {
    return Object(Invoke(target, id, DISPATCH_PROPERTYGET), id);
}

ComPtr<IDispatch> CallObjectMethod(IDispatch* target, DISPID id, LONG index) {
    // The index travels as a single VT_I4 argument.
    return Object(Invoke(target, id, DISPATCH_METHOD, {I4(index)}), id);
}

std::wstring GetText(IDispatch* target, DISPID id) {
    const Invoked r = Invoke(target, id, DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.hr, S_OK) << "member " << id;
    EXPECT_EQ(r.vt, VT_BSTR) << "member " << id;
    return r.text;
}

LONG GetInt(IDispatch* target, DISPID id) {
    const Invoked r = Invoke(target, id, DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.hr, S_OK) << "member " << id;
    EXPECT_EQ(r.vt, VT_I4) << "member " << id;
    return r.number;
}

}  // namespace telora::pptstub::testing
