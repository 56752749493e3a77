// The automation layer against a scripted IDispatch: which member is called
// how, what comes back, how failures surface, and that no reference leaks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "plugin/PptAutomation.h"

namespace telora {
namespace {

// One argument as the fake sees it: its type and the lVal member only, enough for the VT_I4
// arguments the accessors pass.
struct Argument {
    VARTYPE type;
    LONG value;
    bool operator==(const Argument& o) const { return type == o.type && value == o.value; }
};

// Everything an Invoke carried except the interface id, so a test can check the member, the kind,
// the arguments, the count of named arguments and the locale.
struct RecordedCall {
    DISPID member;
    WORD kind;
    std::vector<Argument> arguments;  // in DISPPARAMS order: last argument first
    UINT namedCount;
    LCID locale;
};

// An automation object whose answers the test scripts. It lives on the
// stack; the test checks its reference count instead of letting it delete
// itself.
class FakeDispatch : public IDispatch {
public:
    using Responder = std::function<HRESULT(const RecordedCall&, VARIANT* result, EXCEPINFO* exception)>;

    // Without a responder, every Invoke succeeds and leaves the result untouched.
    explicit FakeDispatch(Responder respond = nullptr) : respond_(std::move(respond)) {}

    LONG references() const { return references_; }
    const std::vector<RecordedCall>& calls() const { return calls_; }

    // The same pointer answers IUnknown and IDispatch and adds a reference, as COM requires; any
    // other interface is refused and the out pointer is set to null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the owner on the stack and never frees the object, so a count of 1
    // after a scope shows that every AddRef was matched by a Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    // Type information and name lookup are refused, so only calls by dispatch identifier can
    // succeed.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID locale, WORD kind, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT*) override {
        // DISPPARAMS may be null; the call is then recorded with no arguments and no named
        // arguments.
        RecordedCall call{member, kind, {}, parameters ? parameters->cNamedArgs : 0, locale};
        for (UINT i = 0; parameters && i < parameters->cArgs; ++i) {
            // lVal is read whatever the type; because the type is recorded beside it, an argument
            // that is not VT_I4 shows up as a mismatch in type.
            call.arguments.push_back({parameters->rgvarg[i].vt, parameters->rgvarg[i].lVal});
        }
        calls_.push_back(call);
        // The call is recorded before the responder runs, so it is counted even when the responder
        // fails.
        return respond_ ? respond_(call, result, exception) : S_OK;
    }

private:
    Responder respond_;
    LONG references_ = 1;
    std::vector<RecordedCall> calls_;
};

// Hands over a reference the caller owns, as a property get does; the caller's wrapper has to
// release it later.
HRESULT ReturnObject(VARIANT* result, IDispatch* object) {
    object->AddRef();
    result->vt = VT_DISPATCH;
    result->pdispVal = object;
    return S_OK;
}

// Fills the exception record the way a server reports an error of its own; the caller owns both
// strings.
HRESULT RaiseInPowerPoint(EXCEPINFO* exception, HRESULT scode, const wchar_t* description) {
    exception->scode = scode;
    exception->bstrSource = ::SysAllocString(L"PowerPoint");
    exception->bstrDescription = ::SysAllocString(description);
    return DISP_E_EXCEPTION;
}

TEST(PptObject, KeepsReferencesBalancedThroughCopiesAssignmentsAndBorrowing) {
    FakeDispatch first;
    FakeDispatch second;
    {
        first.AddRef();  // the reference an accessor would hand over
        // Attach takes over the handed reference without adding one: the stack's own 1 plus that
        // one makes 2.
        PptObject owner = PptObject::Attach(&first);
        EXPECT_EQ(first.references(), 2);
        {
            // Copying an owning wrapper adds a reference: 3.
            PptObject copy = owner;
            EXPECT_EQ(first.references(), 3);
            second.AddRef();
            PptObject other = PptObject::Attach(&second);
            copy = other;  // lets go of first, adds one to second
            EXPECT_EQ(first.references(), 2);
            EXPECT_EQ(second.references(), 3);
            // Self-assignment leaves the count at 3.
            copy = copy;
            EXPECT_EQ(second.references(), 3);
        }
        // Leaving the scope releases copy and other, two references on second: 3 - 2 = 1.
        EXPECT_EQ(second.references(), 1);

        // Borrow wraps the object without adding a reference and marks the wrapper as not owning
        // it.
        PptObject borrowed = PptObject::Borrow(&second);
        EXPECT_FALSE(borrowed.owns());
        borrowed.Release();
        EXPECT_EQ(second.references(), 1);  // a borrowed reference is never released
        // Release empties a borrowed wrapper even though it released nothing.
        EXPECT_TRUE(borrowed.empty());

        borrowed = PptObject::Borrow(&second);
        borrowed = owner;  // assignment replaces the borrowed object and owns the new one
        EXPECT_TRUE(borrowed.owns());
        EXPECT_EQ(second.references(), 1);
        // first now holds the stack's 1, the one in owner and the one in borrowed: 3.
        EXPECT_EQ(first.references(), 3);

        // Releasing an owning wrapper drops its reference and empties it: 3 - 1 = 2.
        owner.Release();
        EXPECT_TRUE(owner.empty());
        EXPECT_EQ(first.references(), 2);
    }
    // When borrowed leaves scope, its owned reference on first is released, which brings first
    // back to the stack's 1.
    EXPECT_EQ(first.references(), 1);
    EXPECT_EQ(second.references(), 1);
}

// What a case's member returns; it selects both the fake's answer and the check made afterwards.
enum class ResultKind { Object, Integer, Text, None };

// One member under test: a lambda that calls it and stores the result in the matching out
// parameter, plus the dispatch identifier, kind and arguments that Invoke must see.
struct AccessorCase {
    const char* member;
    std::function<void(const PptObject&, PptObject& object, int& integer, std::wstring& text)> call;
    DISPID dispatchId;
    WORD kind;
    std::vector<Argument> arguments;
    ResultKind result;
};

TEST(PptObject, CallsEachMemberByItsDispatchIdentifierKindAndArguments) {
    constexpr WORD kGet = DISPATCH_PROPERTYGET;
    constexpr WORD kCall = DISPATCH_METHOD;
    VARIANT two;
    two.vt = VT_I4;
    two.lVal = 2;
    const std::vector<AccessorCase> cases = {
        {"Windows", [](auto& p, auto& o, auto&, auto&) { o = p.Windows(); }, 2002, kGet, {}, ResultKind::Object},
        {"ActivePresentation", [](auto& p, auto& o, auto&, auto&) { o = p.ActivePresentation(); }, 2005, kGet, {}, ResultKind::Object},
        {"Item(int)", [](auto& p, auto& o, auto&, auto&) { o = p.Item(1); }, 0, kCall, {{VT_I4, 1}}, ResultKind::Object},
        {"Item(VARIANT)", [&](auto& p, auto& o, auto&, auto&) { o = p.Item(two); }, 0, kCall, {{VT_I4, 2}}, ResultKind::Object},
        {"ViewOrTextRange", [](auto& p, auto& o, auto&, auto&) { o = p.ViewOrTextRange(); }, 2004, kGet, {}, ResultKind::Object},
        {"GotoSlide", [](auto& p, auto&, auto&, auto&) { p.GotoSlide(5); }, 2007, kCall, {{VT_I4, 5}}, ResultKind::None},
        {"SlideOrTitle", [](auto& p, auto& o, auto&, auto&) { o = p.SlideOrTitle(); }, 2006, kGet, {}, ResultKind::Object},
        {"Name", [](auto& p, auto&, auto&, auto& t) { t = p.Name(); }, 2025, kGet, {}, ResultKind::Text},
        {"Slides", [](auto& p, auto& o, auto&, auto&) { o = p.Slides(); }, 2011, kGet, {}, ResultKind::Object},
        {"SlideShowWindow", [](auto& p, auto& o, auto&, auto&) { o = p.SlideShowWindow(); }, 2047, kGet, {}, ResultKind::Object},
        {"ShowViewOrShapes", [](auto& p, auto& o, auto&, auto&) { o = p.ShowViewOrShapes(); }, 2003, kGet, {}, ResultKind::Object},
        // Index first, reset flag second: DISPPARAMS holds them the other way round.
        {"ShowGotoSlide", [](auto& p, auto&, auto&, auto&) { p.ShowGotoSlide(7, 9); }, 2021, kCall, {{VT_I4, 9}, {VT_I4, 7}}, ResultKind::None},
        {"CurrentShowPosition", [](auto& p, auto&, auto& i, auto&) { i = p.CurrentShowPosition(); }, 2027, kGet, {}, ResultKind::Integer},
        {"Count", [](auto& p, auto&, auto& i, auto&) { i = p.Count(); }, 11, kGet, {}, ResultKind::Integer},
        {"SlideIndex", [](auto& p, auto&, auto& i, auto&) { i = p.SlideIndex(); }, 2018, kGet, {}, ResultKind::Integer},
        {"NotesPage", [](auto& p, auto& o, auto&, auto&) { o = p.NotesPage(); }, 2022, kGet, {}, ResultKind::Object},
        {"TextFrame", [](auto& p, auto& o, auto&, auto&) { o = p.TextFrame(); }, 121, kGet, {}, ResultKind::Object},
        {"Text", [](auto& p, auto&, auto&, auto& t) { t = p.Text(); }, 0, kGet, {}, ResultKind::Text},
    };

    // A fresh child and parent for each case, so each case starts with no recorded calls and
    // counts of 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        FakeDispatch child;
        FakeDispatch parent([&](const RecordedCall&, VARIANT* result, EXCEPINFO*) {
            switch (c.result) {
            case ResultKind::Object:
                return ReturnObject(result, &child);
            case ResultKind::Integer:
                result->vt = VT_I2;  // converted, whatever integer type the server prefers
                result->iVal = 42;
                return S_OK;
            case ResultKind::Text:
                result->vt = VT_BSTR;
                result->bstrVal = ::SysAllocString(L"Talk.ppt");
                return S_OK;
            case ResultKind::None:
                return S_OK;
            }
            return E_FAIL;
        });
        {
            // Borrowed, so the parent's count stays 1 unless the call itself keeps a reference.
            const PptObject object = PptObject::Borrow(&parent);
            PptObject returned;
            int integer = 0;
            std::wstring text;
            // Every member is answered with S_OK, so any exception would come from reading the
            // result.
            ASSERT_NO_THROW(c.call(object, returned, integer, text));

            ASSERT_EQ(parent.calls().size(), 1u);
            const RecordedCall& call = parent.calls().front();
            EXPECT_EQ(call.member, c.dispatchId);
            EXPECT_EQ(call.kind, c.kind);
            EXPECT_EQ(call.arguments, c.arguments);
            // No named arguments, and a locale of 0, on every member.
            EXPECT_EQ(call.namedCount, 0u);
            EXPECT_EQ(call.locale, 0u);
            switch (c.result) {
            case ResultKind::Object:
                EXPECT_EQ(returned.dispatch(), &child);
                // The child's own 1 plus the reference ReturnObject handed over, now owned by
                // returned.
                EXPECT_EQ(child.references(), 2);
                break;
            case ResultKind::Integer:
                EXPECT_EQ(integer, 42);
                break;
            case ResultKind::Text:
                EXPECT_EQ(text, L"Talk.ppt");
                break;
            case ResultKind::None:
                break;
            }
        }
        // With returned out of scope, both counts are back at 1, so the call kept no reference.
        EXPECT_EQ(child.references(), 1);
        EXPECT_EQ(parent.references(), 1);
    }
}

TEST(PptObject, RaisesPowerPointErrorsAsAutomationExceptionsWithCodeAndDescription) {
    FakeDispatch application([](const RecordedCall&, VARIANT*, EXCEPINFO* exception) {
        // DISP_E_EXCEPTION with a filled record: its scode becomes the exception's code and its
        // description the exception's text.
        return RaiseInPowerPoint(exception, HRESULT(0x80048240), L"No presentation is open.");
    });
    const PptObject object = PptObject::Borrow(&application);
    try {
        object.ActivePresentation();
        FAIL() << "no exception";
    } catch (const AutomationException& e) {
        EXPECT_EQ(e.code(), HRESULT(0x80048240));
        EXPECT_EQ(e.description(), L"No presentation is open.");
    }
}

// Called the way the system calls it: stdcall on 32-bit x86.
HRESULT STDMETHODCALLTYPE FillInLater(EXCEPINFO* exception) {
    // Supplies the code and text only when it is called, so the test sees them only if the caller
    // runs the fill-in before reading the record.
    exception->scode = HRESULT(0x80048240);
    exception->bstrDescription = ::SysAllocString(L"filled in later");
    return S_OK;
}

TEST(PptObject, FillsInDeferredExceptionInformation) {
    FakeDispatch application([](const RecordedCall&, VARIANT*, EXCEPINFO* exception) {
        // The record holds nothing but the fill-in pointer, so the code and the description can
        // only come from calling it.
        exception->pfnDeferredFillIn = FillInLater;
        return DISP_E_EXCEPTION;
    });
    try {
        PptObject::Borrow(&application).Name();
        FAIL() << "no exception";
    } catch (const AutomationException& e) {
        EXPECT_EQ(e.code(), HRESULT(0x80048240));
        EXPECT_EQ(e.description(), L"filled in later");
    }
}

TEST(PptObject, RaisesEveryOtherFailureAsAnOleErrorWithItsResult) {
    struct Case {
        const char* what;
        HRESULT invokeResult;
        bool textResult;
        HRESULT expected;
    } cases[] = {
        {"server gone", RPC_E_DISCONNECTED, false, RPC_E_DISCONNECTED},
        {"unknown member", DISP_E_MEMBERNOTFOUND, false, DISP_E_MEMBERNOTFOUND},
        {"text where an object is expected", S_OK, true, DISP_E_TYPEMISMATCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDispatch application([&](const RecordedCall&, VARIANT* result, EXCEPINFO*) {
            if (c.textResult) {
                result->vt = VT_BSTR;
                result->bstrVal = ::SysAllocString(L"not an object");
            }
            // Any failure other than DISP_E_EXCEPTION is thrown as an OleError carrying that
            // result; S_OK with a text where an object is expected becomes DISP_E_TYPEMISMATCH.
            return c.invokeResult;
        });
        try {
            PptObject::Borrow(&application).Windows();
            ADD_FAILURE() << "no exception";
        } catch (const AutomationException&) {
            ADD_FAILURE() << "an OLE failure reported as PowerPoint's own error";
        } catch (const OleError& e) {
            EXPECT_EQ(e.code(), c.expected);
        }
    }
    // An accessor called on an empty wrapper throws OleError.
    EXPECT_THROW(PptObject().Count(), OleError);
}

// A custom show's SlideIDs come as an array: of Longs from PowerPoint, of
// VARIANTs from a server that builds it as VBA's Array() does, from any
// lower bound. Anything else is no list.
TEST(PptObject, ReadsAListOfNumbersFromEitherKindOfArray) {
    // Builds a one-dimensional array of the given element type whose values sit at lower, lower +
    // 1 and so on; VARIANT elements alternate between VT_I4 and VT_I2.
    const auto array = [](VARTYPE element, LONG lower, const std::vector<LONG>& values) {
        // cElements first, then lLbound: for example three values from 1 occupy the indices 1 to
        // 3.
        SAFEARRAYBOUND bound{static_cast<ULONG>(values.size()), lower};
        SAFEARRAY* made = ::SafeArrayCreate(element, 1, &bound);
        for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
            LONG index = lower + i;
            if (element == VT_VARIANT) {
                VARIANT item;
                ::VariantInit(&item);
                item.vt = i % 2 ? VT_I2 : VT_I4;  // VBA keeps small numbers as Integers
                if (item.vt == VT_I2) item.iVal = static_cast<SHORT>(values[static_cast<size_t>(i)]);
                else item.lVal = values[static_cast<size_t>(i)];
                ::SafeArrayPutElement(made, &index, &item);
            } else {
                ::SafeArrayPutElement(made, &index, const_cast<LONG*>(&values[static_cast<size_t>(i)]));
            }
        }
        return made;
    };
    const struct {
        const char* what;
        VARTYPE type;  // 0: a plain number, no array
        LONG lower;
        std::vector<long> expected;
    } cases[] = {
        {"Longs from 1", VT_I4, 1, {260, 257, 259}},
        {"VARIANTs from 0", VT_VARIANT, 0, {260, 257, 259}},
        {"an empty array", VT_I4, 0, {}},
        {"texts", VT_BSTR, 0, {}},
        {"no array", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDispatch show([&](const RecordedCall&, VARIANT* result, EXCEPINFO*) {
            if (c.type == 0) {
                result->vt = VT_I4;
                result->lVal = 260;
            } else {
                // The expected list doubles as the array's contents, so an empty list gives an
                // array with no elements.
                const std::vector<LONG> values(c.expected.begin(), c.expected.end());
                result->vt = VT_ARRAY | c.type;
                // The text case uses a two-element vector indexed from 0, whose strings are left
                // null.
                result->parray = c.type == VT_BSTR ? ::SafeArrayCreateVector(VT_BSTR, 0, 2) : array(c.type, c.lower, values);
            }
            return S_OK;
        });
        const PptObject object = PptObject::Borrow(&show);
        // A plain number and an array of texts are both no list and throw OleError; an empty array
        // gives an empty list.
        if (c.type == 0 || c.type == VT_BSTR) {
            EXPECT_THROW(object.NumberListMember(2102), OleError);
        } else {
            EXPECT_EQ(object.NumberListMember(2102), c.expected);
        }
        ASSERT_EQ(show.calls().size(), 1u);
        // The list is read by a single property get.
        EXPECT_EQ(show.calls().front().kind, DISPATCH_PROPERTYGET);
    }
}

TEST(IsSlideShowRunning, AsksTheActivePresentationForItsShowWindowAndReleasesWhatItRead) {
    struct Case {
        const char* what;
        bool presentationOpen;
        bool showRunning;
        int expected;
    } cases[] = {
        {"show running", true, true, 1},
        {"no show", true, false, 0},
        {"no presentation", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDispatch showWindow;
        // Only SlideShowWindow (2047) may be asked of the presentation, and only
        // ActivePresentation (2005) of the application.
        FakeDispatch presentation([&](const RecordedCall& call, VARIANT* result, EXCEPINFO* exception) {
            EXPECT_EQ(call.member, 2047);
            // A missing show window arrives as PowerPoint's own error, which IsSlideShowRunning
            // answers with 0.
            if (!c.showRunning) return RaiseInPowerPoint(exception, E_FAIL, L"no slide show");
            return ReturnObject(result, &showWindow);
        });
        FakeDispatch application([&](const RecordedCall& call, VARIANT* result, EXCEPINFO* exception) {
            EXPECT_EQ(call.member, 2005);
            if (!c.presentationOpen) return RaiseInPowerPoint(exception, HRESULT(0x80048240), L"none open");
            return ReturnObject(result, &presentation);
        });
        // The application is borrowed; counts of 1 on the presentation and the show window show
        // that each object read was released, on the failing paths as well.
        EXPECT_EQ(IsSlideShowRunning(PptObject::Borrow(&application)), c.expected);
        EXPECT_EQ(presentation.references(), 1);
        EXPECT_EQ(showWindow.references(), 1);
    }
}

TEST(ConnectAutomationServer, ReachesARegisteredServerByProgIdOrClassIdAndFailsCleanlyOtherwise) {
    // The OleUse object spans the whole test, so every connection below is made while it lives.
    OleUse ole;
    // Wine's own Scripting.Dictionary stands in for any registered server.
    CLSID dictionary{};
    ASSERT_EQ(::CLSIDFromProgID(L"Scripting.Dictionary", &dictionary), S_OK);
    wchar_t classText[64] = {};
    // The class id is written as text in braces; 64 characters is well above the 39 that
    // StringFromGUID2 needs, terminator included.
    ASSERT_GT(::StringFromGUID2(dictionary, classText, 64), 0);

    // The same server is reached by ProgID and by class id text; each connection answers 1 and
    // fills the object.
    for (const wchar_t* name : {L"Scripting.Dictionary", static_cast<const wchar_t*>(classText)}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        PptObject application;
        EXPECT_EQ(ConnectAutomationServer(name, application), 1);
        EXPECT_FALSE(application.empty());
    }

    PptObject application;
    // The object is connected first, so each failure below has to empty it rather than leave the
    // earlier object in place.
    ASSERT_EQ(ConnectAutomationServer(L"Scripting.Dictionary", application), 1);
    // A failed connection leaves the object empty, not holding the last one.
    for (const wchar_t* name : {L"Telora.NoSuchServer", L"{00000000-0000-0000-0000-00000000BAD0}", L"{not a class id}"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        EXPECT_EQ(ConnectAutomationServer(name, application), 0);
        EXPECT_TRUE(application.empty());
    }
}

}  // namespace
}  // namespace telora
