/*
 * Implements a late-bound COM automation object model for a slide-show application, rooted at
 * ApplicationObject. Each member that yields an object creates a fresh DispatchObject subclass
 * holding shared pointers into a StubModel and its presentations. DispatchObject::Invoke does the
 * dispatch work for every type: it checks the busy state, finds the DISPID in the subclass's
 * Member table, converts the VARIANT arguments into Argument slots, calls the subclass's Run, and
 * turns the resulting Outcome into a VARIANT or an EXCEPINFO error. Objects under a presentation
 * raise once it is closed, and objects under a show raise once the show stops running.
 * Process-wide atomic counters and a bounded list of exported slides record the calls for readers
 * on another thread.
 */
#include "tools/pptstub/Automation.h"

#include <atomic>
#include <cwchar>
#include <deque>
#include <mutex>
#include <iterator>
#include <string>
#include <utility>

#include "tools/pptstub/BusyWindowThread.h"
#include "tools/pptstub/PptStubConstants.h"
#include "tools/pptstub/SlidePicture.h"

namespace telora::pptstub {

namespace {

// Calls come on the stand-in's UI thread; the pipe's thread reads them.
std::atomic<long> g_calls{0};
// Counts only reads of ActivePresentation on the Application object; see DispatchObject::Count.
std::atomic<long> g_presentationReads{0};
constexpr DISPID kActivePresentationId = 2005;

// The members the plug-in finds by name. Their numbers are the stand-in's
// own, apart from every number the plug-in calls by its fixed table.
constexpr DISPID kExportId = 2090;
constexpr DISPID kFullNameId = 2091;
constexpr DISPID kPageSetupId = 2092;
constexpr DISPID kSlideWidthId = 2093;
constexpr DISPID kSlideHeightId = 2094;
constexpr DISPID kSlideIdId = 2095;
constexpr DISPID kSlideShowSettingsId = 2096;
constexpr DISPID kNamedSlideShowsId = 2097;
constexpr DISPID kRangeTypeId = 2098;
constexpr DISPID kSlideShowNameId = 2099;
constexpr DISPID kRunId = 2100;
constexpr DISPID kAddId = 2101;
constexpr DISPID kSlideIdsId = 2102;
// Not 2006, the edit view's Slide: the plug-in finds the show's by name.
constexpr DISPID kShowSlideId = 2103;
constexpr DISPID kNextId = 2104;
constexpr DISPID kPreviousId = 2105;
constexpr DISPID kFindBySlideIdId = 2106;
constexpr DISPID kHwndId = 2107;

// The slides Export drew, in order; a test reads them through the pipe.
std::mutex g_exportsLock;
std::deque<int> g_exports;
constexpr size_t kMaxExportsKept = 4096;

void NoteExport(int slide) {
    std::lock_guard<std::mutex> hold(g_exportsLock);
    g_exports.push_back(slide);
    // Keeps at most kMaxExportsKept entries by dropping the oldest, so the 4097th export evicts
    // the first and a long run cannot grow the list without bound.
    if (g_exports.size() > kMaxExportsKept) g_exports.pop_front();
}

}  // namespace

// The two counters are loaded one after the other, not as one atomic pair.
AutomationCounts CountedAutomation() { return {g_calls.load(), g_presentationReads.load()}; }

// Copies under the lock, so the caller gets the list oldest first without holding the mutex.
std::vector<int> ExportedSlides() {
    std::lock_guard<std::mutex> hold(g_exportsLock);
    return {g_exports.begin(), g_exports.end()};
}
namespace {

// GetPut: a property that may be written too; its one letter of types is
// the written value's.
enum class Kind { Get, Call, GetPut };

// A member's arguments are 32-bit integers (VT_I4) unless its types say
// otherwise, one letter an argument: 'i' VT_I4, 's' VT_BSTR, 'v' either of
// them (an index or a name), 'a' a one-dimensional array of 32-bit integers
// (VT_ARRAY | VT_I4, or of VARIANTs holding VT_I4 or VT_I2, as VBA's Array()
// makes it). The last optionalCount of them may be left out.
struct Member {
    // GetIDsOfNames matches name without regard to case.
    const wchar_t* name;
    DISPID id;
    Kind kind;
    // The most arguments the member takes. With optionalCount trailing ones optional, the fewest
    // it accepts is argCount - optionalCount.
    UINT argCount;
    const char* types = nullptr;
    UINT optionalCount = 0;

    // Without a types string, every position reads as 'i'.
    char Type(UINT position) const { return types ? types[position] : 'i'; }
};

// One argument as the member got it, first parameter first. A GetPut
// member's Run gets the written value as its one given argument; a read
// gives it none.
struct Argument {
    LONG number = 0;
    std::wstring text;
    bool isText = false;
    std::vector<LONG> list;
    // Tells a passed argument from a left-out optional one, whose fields keep their defaults of 0
    // and empty.
    bool given = false;
};

// The integers of an 'a' argument; false for anything else.
bool ReadIntegerArray(const VARIANT& value, std::vector<LONG>& numbers) {
    // Accepts only a one-dimensional SAFEARRAY; the element type is taken from the VARIANT's vt.
    if ((value.vt & ~VT_TYPEMASK) != VT_ARRAY || !value.parray || ::SafeArrayGetDim(value.parray) != 1) return false;
    const VARTYPE element = value.vt & VT_TYPEMASK;
    // VT_VARIANT elements are allowed, but each one must hold VT_I4 or VT_I2.
    if (element != VT_I4 && element != VT_VARIANT) return false;
    LONG lower = 0;
    // An empty array has upper = lower - 1, so the loop does not run and the result is true with
    // no numbers added.
    LONG upper = -1;
    if (FAILED(::SafeArrayGetLBound(value.parray, 1, &lower)) || FAILED(::SafeArrayGetUBound(value.parray, 1, &upper))) {
        return false;
    }
    for (LONG i = lower; i <= upper; ++i) {
        if (element == VT_I4) {
            LONG number = 0;
            if (FAILED(::SafeArrayGetElement(value.parray, &i, &number))) return false;
            numbers.push_back(number);
            continue;
        }
        VARIANT item;
        ::VariantInit(&item);
        // A VARIANT element comes out as a copy that must be cleared. That is why whole is decided
        // before VariantClear, and a non-integer item returns false only afterwards.
        if (FAILED(::SafeArrayGetElement(value.parray, &i, &item))) return false;
        // A VT_I2 item is widened to LONG.
        const bool whole = item.vt == VT_I4 || item.vt == VT_I2;
        if (whole) numbers.push_back(item.vt == VT_I4 ? item.lVal : item.iVal);
        ::VariantClear(&item);
        if (!whole) return false;
    }
    return true;
}

// Takes one argument as the member's type letter says; false on a type the
// member does not take.
bool TakeArgument(const VARIANT& value, char type, Argument& argument) {
    // Only exact VT_BSTR and VT_I4 are accepted and no coercion is tried. A VT_I2 scalar or a
    // by-reference VARIANT therefore fails for 's', 'i' and 'v'.
    if (value.vt == VT_BSTR && (type == 's' || type == 'v')) {
        // A null BSTR is taken as empty text, still marked isText.
        if (value.bstrVal) argument.text.assign(value.bstrVal, ::SysStringLen(value.bstrVal));
        argument.isText = true;
    } else if (value.vt == VT_I4 && (type == 'i' || type == 'v')) {
        argument.number = value.lVal;
    } else if (type != 'a' || !ReadIntegerArray(value, argument.list)) {
        return false;
    }
    argument.given = true;
    return true;
}

// Invoke keeps a fixed array of this many Argument slots, and every member table here declares at
// most four arguments.
constexpr UINT kMaxArguments = 4;

// A type's member list as Members() returns it: a pointer to a static array and that array's
// length.
struct MemberTable {
    const Member* members;
    size_t count;
    const Member* Find(DISPID id) const {
        for (size_t i = 0; i < count; ++i) {
            if (members[i].id == id) return &members[i];
        }
        return nullptr;
    }
};

template <size_t N>
MemberTable Table(const Member (&members)[N]) {
    return {members, N};
}

// What a member produced: a value or an error PowerPoint raises.
struct Outcome {
    enum class Type { Empty, Int, Real, Text, Object, IntList, Error } type = Type::Empty;
    LONG number = 0;
    std::vector<LONG> list;
    float real = 0;
    std::wstring text;
    // Holds the reference of an object a Make call created; Invoke detaches it into the result
    // VARIANT, handing that reference to the caller.
    ComPtr<IDispatch> object;
    HRESULT scode = S_OK;

    // An Empty outcome leaves the result VARIANT as VT_EMPTY.
    static Outcome Nothing() { return {}; }
    static Outcome Int(LONG value) {
        Outcome o;
        o.type = Type::Int;
        o.number = value;
        return o;
    }
    static Outcome Real(float value) {
        Outcome o;
        o.type = Type::Real;
        o.real = value;
        return o;
    }
    static Outcome Text(std::wstring value) {
        Outcome o;
        o.type = Type::Text;
        o.text = std::move(value);
        return o;
    }
    // A VARIANT array of 32-bit integers (VT_ARRAY | VT_I4).
    static Outcome IntList(std::vector<LONG> values) {
        Outcome o;
        o.type = Type::IntList;
        o.list = std::move(values);
        return o;
    }
    static Outcome Object(IDispatch* fresh) {
        Outcome o;
        o.type = Type::Object;
        // fresh is expected to carry the single reference a new CountedObject starts with.
        o.object = ComPtr<IDispatch>::Attach(fresh);
        return o;
    }
    // The code goes to EXCEPINFO::scode, and the text goes into the description after the type and
    // member names.
    static Outcome Raise(HRESULT code, std::wstring description) {
        Outcome o;
        o.type = Type::Error;
        o.scode = code;
        o.text = std::move(description);
        return o;
    }
};

// For example, index 5 with count 3 raises "Integer out of range. 5 is not in the valid range of 1
// to 3."
Outcome OutOfRange(LONG index, int count) {
    return Outcome::Raise(kIndexOutOfRange, L"Integer out of range. " + std::to_wstring(index) +
                                                L" is not in the valid range of 1 to " + std::to_wstring(count) + L".");
}

// Raised by every presentation part once its presentation is closed.
Outcome PresentationClosed() {
    return Outcome::Raise(kInvalidRequest, L"Invalid request.  The presentation has been closed.");
}

// IUnknown for an object that offers one interface besides it; the object
// starts with one reference, owned by whoever created it.
template <typename Interface, const IID& kInterfaceId>
class CountedObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // IUnknown and the one interface return the same pointer, so identity comparison through
        // IUnknown holds.
        if (riid == IID_IUnknown || riid == kInterfaceId) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // refs_ is atomic, so AddRef and Release may come from different threads. The last Release
    // deletes through the virtual destructor and so reaches the most derived object.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Protected, so objects are destroyed only through Release.
    virtual ~CountedObject() = default;

private:
    // Starts at one: the creator owns that reference and must not AddRef on creation.
    std::atomic<ULONG> refs_{1};
};

class DispatchObject : public CountedObject<IDispatch, IID_IDispatch> {
public:
    // No type information is offered, so callers must bind through GetIDsOfNames.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        // Only IID_NULL is accepted, as IDispatch requires for this parameter.
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        // Name lookups are refused while busy too, not only calls.
        if (RefusedWhileBusy()) return RPC_E_CALL_REJECTED;
        if (!names || !ids) return E_POINTER;
        if (count == 0) return S_OK;
        const MemberTable table = Members();
        HRESULT result = S_OK;
        // Names match with _wcsicmp, so "slideindex" finds SlideIndex.
        ids[0] = DISPID_UNKNOWN;
        for (size_t i = 0; i < table.count; ++i) {
            if (names[0] && ::_wcsicmp(names[0], table.members[i].name) == 0) ids[0] = table.members[i].id;
        }
        if (ids[0] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
        // None of the members has named parameters.
        for (UINT i = 1; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argError) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        if (RefusedWhileBusy()) return RPC_E_CALL_REJECTED;
        // An unknown DISPID fails before anything is counted, so the counters see only calls to
        // listed members.
        const Member* member = Members().Find(id);
        if (!member) return DISP_E_MEMBERNOTFOUND;
        // Counted before the argument checks, so a call that then fails on count or type still
        // counts.
        Count(id);
        Argument args[kMaxArguments];
        // A put fills args[0] only. Run therefore sees args[0].given set exactly when the property
        // is being written.
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            // Only a writable property is written, its value the one argument
            // named DISPID_PROPERTYPUT.
            if (member->kind != Kind::GetPut || (flags & DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
            // A put must carry exactly one argument, named DISPID_PROPERTYPUT; an unnamed put is
            // rejected here.
            if (!params || params->cArgs != 1 || params->cNamedArgs != 1 || !params->rgvarg ||
                !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
                return DISP_E_BADPARAMCOUNT;
            }
            if (!TakeArgument(params->rgvarg[0], member->Type(0), args[0])) {
                if (argError) *argError = 0;
                return DISP_E_TYPEMISMATCH;
            }
        } else {
            // A property is not a method and a method is not a property.
            const WORD wanted = member->kind == Kind::Call ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
            // A call carrying both DISPATCH_METHOD and DISPATCH_PROPERTYGET matches either kind of
            // member.
            if (!(flags & wanted)) return DISP_E_MEMBERNOTFOUND;

            const UINT argCount = params ? params->cArgs : 0;
            if (params && params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
            // Export has argCount 4 and optionalCount 2, so 2 to 4 arguments pass, while 1 or 5
            // give DISP_E_BADPARAMCOUNT.
            if (argCount > member->argCount || argCount + member->optionalCount < member->argCount) {
                return DISP_E_BADPARAMCOUNT;
            }
            // A non-zero count with no array is rejected before any argument is read.
            if (argCount > 0 && !params->rgvarg) return E_INVALIDARG;

            // rgvarg holds the arguments last first.
            for (UINT i = 0; i < argCount; ++i) {
                // rgvarg is reversed: with three arguments, args[0] comes from rgvarg[2]. argError
                // reports the rgvarg index, as IDispatch defines it.
                const UINT slot = argCount - 1 - i;
                if (!TakeArgument(params->rgvarg[slot], member->Type(i), args[i])) {
                    if (argError) *argError = slot;
                    return DISP_E_TYPEMISMATCH;
                }
            }
        }

        // Reached only once every given argument has converted; left-out optionals stay with given
        // false.
        Outcome outcome = Run(id, args);
        Answered(member->name);
        if (outcome.type == Outcome::Type::Error) {
            // The error goes out as DISP_E_EXCEPTION, with a description such as "Slides.Item :
            // Integer out of range..."; without an EXCEPINFO the caller gets only the code.
            if (exception) {
                *exception = EXCEPINFO{};
                exception->bstrSource = ::SysAllocString(L"Microsoft PowerPoint");
                const std::wstring description = std::wstring(TypeName()) + L"." + member->name + L" : " + outcome.text;
                exception->bstrDescription = ::SysAllocString(description.c_str());
                exception->scode = outcome.scode;
            }
            return DISP_E_EXCEPTION;
        }
        // Run has already happened, so a caller passing no result VARIANT still gets the call's
        // side effects.
        if (!result) return S_OK;
        ::VariantInit(result);
        switch (outcome.type) {
            case Outcome::Type::Int:
                result->vt = VT_I4;
                result->lVal = outcome.number;
                break;
            case Outcome::Type::Real:
                result->vt = VT_R4;
                result->fltVal = outcome.real;
                break;
            case Outcome::Type::Text:
                result->vt = VT_BSTR;
                result->bstrVal = ::SysAllocStringLen(outcome.text.data(), static_cast<UINT>(outcome.text.size()));
                // On allocation failure the VARIANT is reset to empty rather than left as VT_BSTR
                // with a null string.
                if (!result->bstrVal) {
                    result->vt = VT_EMPTY;
                    return E_OUTOFMEMORY;
                }
                break;
            case Outcome::Type::Object:
                result->vt = VT_DISPATCH;
                result->pdispVal = outcome.object.detach();
                break;
            case Outcome::Type::IntList: {
                // The vector's lower bound is 1, so list element i goes to index i + 1.
                SAFEARRAY* array = ::SafeArrayCreateVector(VT_I4, 1, static_cast<ULONG>(outcome.list.size()));
                if (!array) return E_OUTOFMEMORY;
                for (LONG i = 0; i < static_cast<LONG>(outcome.list.size()); ++i) {
                    LONG index = i + 1;
                    ::SafeArrayPutElement(array, &index, &outcome.list[static_cast<size_t>(i)]);
                }
                result->vt = VT_ARRAY | VT_I4;
                result->parray = array;
                break;
            }
            // Empty outcomes leave the VARIANT as VariantInit set it.
            default:
                break;
        }
        return S_OK;
    }

protected:
    virtual ~DispatchObject() = default;
    // The message filter said "retry later", and on Windows the call would
    // never get here. Wine 8 hands it over all the same (its client side has
    // no retries), so it is refused here with what a caller of Windows gets
    // once its own retries give up.
    static bool RefusedWhileBusy() {
        if (!RefusesCalls()) return false;
        NoteRefusedCall();
        return true;
    }
    virtual const wchar_t* TypeName() const = 0;
    void Count(DISPID id) const {
        g_calls.fetch_add(1);
        // The type is compared by name, so only the Application object's member 2005 counts as a
        // presentation read.
        if (id == kActivePresentationId && std::wcscmp(TypeName(), L"Application") == 0) g_presentationReads.fetch_add(1);
    }
    // Each type returns a table of function-local statics, so the same array serves every call.
    virtual MemberTable Members() const = 0;
    virtual Outcome Run(DISPID id, const Argument* args) = 0;
};

// Creates T holding one reference and hands it to the Outcome, which becomes its owner.
template <typename T, typename... Args>
Outcome Make(Args&&... args) {
    return Outcome::Object(new T(std::forward<Args>(args)...));
}

using ModelPtr = std::shared_ptr<StubModel>;
using PresentationPtr = std::shared_ptr<Presentation>;
using ShowPtr = std::shared_ptr<SlideShow>;

// An object inside one presentation: it raises once the presentation is closed.
class PresentationPart : public DispatchObject {
protected:
    // slide_ stays 0 for parts that belong to the whole presentation; Slide() needs a 1-based
    // slide_.
    explicit PresentationPart(PresentationPtr presentation, int slide = 0)
        : presentation_(std::move(presentation)), slide_(slide) {}
    virtual Outcome RunOpen(DISPID id, const Argument* args) = 0;
    Outcome Run(DISPID id, const Argument* args) override {
        // The check runs on every call, so an object obtained before the presentation closed
        // raises from then on.
        if (!presentation_->open) return PresentationClosed();
        return RunOpen(id, args);
    }
    // Indexes deck.slides directly: slide_ 1 reads element 0.
    const DeckSlide& Slide() const { return presentation_->deck.slides[static_cast<size_t>(slide_ - 1)]; }

    PresentationPtr presentation_;
    int slide_;  // 1-based, for the parts of one slide
};

// Which placeholder a shape object stands for; it decides what text its TextRange returns.
enum class ShapeRole { Title, SlideImage, NotesBody };

class TextRangeObject : public PresentationPart {
public:
    TextRangeObject(PresentationPtr p, int slide, ShapeRole role) : PresentationPart(std::move(p), slide), role_(role) {}

protected:
    const wchar_t* TypeName() const override { return L"TextRange"; }
    MemberTable Members() const override {
        // Text is DISPID 0, the default member, so reading the object itself as a value gives its
        // text.
        static const Member members[] = {{L"Text", 0, Kind::Get, 0}};
        return Table(members);
    }
    Outcome RunOpen(DISPID, const Argument*) override {
        // Title reads the slide's title and any other role its notes. SlideImage never gets here,
        // because ShapeObject refuses its text frame.
        return Outcome::Text(role_ == ShapeRole::Title ? Slide().title : Slide().notes);
    }

private:
    ShapeRole role_;
};

class TextFrameObject : public PresentationPart {
public:
    TextFrameObject(PresentationPtr p, int slide, ShapeRole role) : PresentationPart(std::move(p), slide), role_(role) {}

protected:
    const wchar_t* TypeName() const override { return L"TextFrame"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"TextRange", 2004, Kind::Get, 0}};
        return Table(members);
    }
    Outcome RunOpen(DISPID, const Argument*) override { return Make<TextRangeObject>(presentation_, slide_, role_); }

private:
    ShapeRole role_;
};

class ShapeObject : public PresentationPart {
public:
    ShapeObject(PresentationPtr p, int slide, ShapeRole role) : PresentationPart(std::move(p), slide), role_(role) {}

protected:
    const wchar_t* TypeName() const override { return L"Shape"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"TextFrame", 121, Kind::Get, 0}};
        return Table(members);
    }
    Outcome RunOpen(DISPID, const Argument*) override {
        if (role_ == ShapeRole::SlideImage) {
            return Outcome::Raise(kInvalidRequest, L"Invalid request.  This type of shape cannot have a text frame.");
        }
        return Make<TextFrameObject>(presentation_, slide_, role_);
    }

private:
    ShapeRole role_;
};

// The shapes of a slide (its title placeholder, when it has one) or of its
// notes page (the slide image, then the notes body when there is one).
class ShapesObject : public PresentationPart {
public:
    ShapesObject(PresentationPtr p, int slide, bool notesPage) : PresentationPart(std::move(p), slide), notesPage_(notesPage) {}

protected:
    const wchar_t* TypeName() const override { return L"Shapes"; }
    MemberTable Members() const override {
        // Item is DISPID 0, so calling the collection with an index is the same as calling Item.
        static const Member members[] = {{L"Title", 2006, Kind::Get, 0}, {L"Item", 0, Kind::Call, 1}};
        return Table(members);
    }
    Outcome RunOpen(DISPID id, const Argument* args) override {
        // The list is rebuilt from the slide's current flags on every call. On a notes page, index
        // 1 is the slide image and 2 the notes body.
        std::vector<ShapeRole> shapes;
        if (notesPage_) {
            shapes.push_back(ShapeRole::SlideImage);
            if (Slide().hasNotesBody) shapes.push_back(ShapeRole::NotesBody);
        } else if (Slide().hasTitle) {
            shapes.push_back(ShapeRole::Title);
        }
        // Title is checked apart from the list, so it raises on a notes page even though that list
        // is not empty.
        if (id == 2006) {
            if (notesPage_ || !Slide().hasTitle) {
                return Outcome::Raise(kInvalidRequest, L"Invalid request.  This placeholder type does not exist.");
            }
            return Make<ShapeObject>(presentation_, slide_, ShapeRole::Title);
        }
        const LONG index = args[0].number;
        // A slide without a title has an empty list, so any index raises there.
        if (index < 1 || index > static_cast<LONG>(shapes.size())) {
            return Outcome::Raise(kIndexOutOfRange, L"The index into the specified collection is out of bounds.");
        }
        return Make<ShapeObject>(presentation_, slide_, shapes[static_cast<size_t>(index - 1)]);
    }

private:
    bool notesPage_;
};

class NotesPageObject : public PresentationPart {
public:
    NotesPageObject(PresentationPtr p, int slide) : PresentationPart(std::move(p), slide) {}

protected:
    // Reports itself as SlideRange in error descriptions.
    const wchar_t* TypeName() const override { return L"SlideRange"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"Shapes", 2003, Kind::Get, 0}};
        return Table(members);
    }
    Outcome RunOpen(DISPID, const Argument*) override { return Make<ShapesObject>(presentation_, slide_, true); }
};

class SlideObject : public PresentationPart {
public:
    SlideObject(PresentationPtr p, int slide) : PresentationPart(std::move(p), slide) {}

protected:
    const wchar_t* TypeName() const override { return L"Slide"; }
    MemberTable Members() const override {
        // Export(FileName, FilterName, [ScaleWidth], [ScaleHeight]).
        static const Member members[] = {{L"SlideIndex", 2018, Kind::Get, 0},
                                         {L"SlideID", kSlideIdId, Kind::Get, 0},
                                         {L"Shapes", 2003, Kind::Get, 0},
                                         {L"NotesPage", 2022, Kind::Get, 0},
                                         {L"Export", kExportId, Kind::Call, 4, "ssii", 2}};
        return Table(members);
    }
    Outcome RunOpen(DISPID id, const Argument* args) override {
        switch (id) {
            // The 1-based position this object was created with, not looked up again.
            case 2018: return Outcome::Int(slide_);
            case kSlideIdId: return Outcome::Int(Slide().id);
            case 2003: return Make<ShapesObject>(presentation_, slide_, false);
            case kExportId: return Export(args);
            // The only other id in the table is NotesPage, since Invoke has already rejected ids
            // not listed.
            default: return Make<NotesPageObject>(presentation_, slide_);
        }
    }

private:
    Outcome Export(const Argument* args) {
        const std::wstring& path = args[0].text;
        // An unknown filter name gives an empty format, which raises below.
        const auto format = PictureFormatOf(args[1].text);
        if (path.empty()) return Outcome::Raise(kInvalidRequest, L"Invalid request.  The file name is empty.");
        if (!format) {
            return Outcome::Raise(kInvalidRequest, L"Invalid request.  The filter " + args[1].text + L" is unknown.");
        }
        // Left-out scale arguments take the default export size.
        const int width = args[2].given ? static_cast<int>(args[2].number) : kDefaultExportWidth;
        const int height = args[3].given ? static_cast<int>(args[3].number) : kDefaultExportHeight;
        // A 0x600 request, for example, raises with both numbers in the message; each side is
        // limited to kMaxExportSide.
        if (width < 1 || height < 1 || width > kMaxExportSide || height > kMaxExportSide) {
            return Outcome::Raise(kIndexOutOfRange, L"Integer out of range. The size " + std::to_wstring(width) + L"x" +
                                                        std::to_wstring(height) + L" is not in the valid range of 1 to " +
                                                        std::to_wstring(kMaxExportSide) + L".");
        }
        const ULONGLONG started = ::GetTickCount64();
        // Drawn by the slide's place in the deck as it was opened: a slide
        // that moved keeps its look.
        const HRESULT drawn = DrawSlidePicture(Slide(), Slide().id - kFirstSlideId + 1, width, height, *format, path);
        // A drawing failure is passed on as the raised code.
        if (FAILED(drawn)) return Outcome::Raise(drawn, L"PowerPoint could not save the picture " + path + L".");
        // Drawing the stand-in's slides is quick; PowerPoint's rendering is not.
        StayBusyUntil(started, ExportTime());
        // Recorded only after a successful draw, so ExportedSlides lists, in call order, the slide
        // positions whose pictures were written.
        NoteExport(slide_);
        return Outcome::Nothing();
    }
};

class SlidesObject : public PresentationPart {
public:
    explicit SlidesObject(PresentationPtr p) : PresentationPart(std::move(p)) {}

protected:
    const wchar_t* TypeName() const override { return L"Slides"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"Count", 11, Kind::Get, 0},
                                         {L"Item", 0, Kind::Call, 1},
                                         {L"FindBySlideID", kFindBySlideIdId, Kind::Call, 1}};
        return Table(members);
    }
    Outcome RunOpen(DISPID id, const Argument* args) override {
        // Item and FindBySlideID both return SlideObjects by position; FindBySlideID maps the id
        // through IndexOfId, where 0 means not found.
        const int count = presentation_->SlideCount();
        if (id == 11) return Outcome::Int(count);
        if (id == kFindBySlideIdId) {
            const int index = presentation_->IndexOfId(static_cast<int>(args[0].number));
            if (index == 0) {
                return Outcome::Raise(kIndexOutOfRange, L"No slide has the SlideID " + std::to_wstring(args[0].number) + L".");
            }
            return Make<SlideObject>(presentation_, index);
        }
        // With three slides, Item(0) raises "0 is not in the valid range of 1 to 3."
        if (args[0].number < 1 || args[0].number > count) return OutOfRange(args[0].number, count);
        return Make<SlideObject>(presentation_, static_cast<int>(args[0].number));
    }
};

// An object of one slide show: it raises once that show has ended.
class ShowPart : public DispatchObject {
protected:
    ShowPart(ModelPtr model, ShowPtr show) : model_(std::move(model)), show_(std::move(show)) {}
    virtual Outcome RunRunning(DISPID id, const Argument* args) = 0;
    Outcome Run(DISPID id, const Argument* args) override {
        // The check runs on each call, so a view or window held past the end of the show raises.
        if (!show_->running) return Outcome::Raise(kInvalidRequest, L"Invalid request.  The slide show has ended.");
        return RunRunning(id, args);
    }
    ModelPtr model_;
    ShowPtr show_;
};

class SlideShowViewObject : public ShowPart {
public:
    SlideShowViewObject(ModelPtr model, ShowPtr show) : ShowPart(std::move(model), std::move(show)) {}

protected:
    const wchar_t* TypeName() const override { return L"SlideShowView"; }
    MemberTable Members() const override {
        // GotoSlide requires both of its arguments: the position and a reset flag.
        static const Member members[] = {{L"GotoSlide", 2021, Kind::Call, 2},
                                         {L"CurrentShowPosition", 2027, Kind::Get, 0},
                                         {L"Slide", kShowSlideId, Kind::Get, 0},
                                         {L"SlideShowName", kSlideShowNameId, Kind::Get, 0},
                                         {L"Next", kNextId, Kind::Call, 0},
                                         {L"Previous", kPreviousId, Kind::Call, 0}};
        return Table(members);
    }
    Outcome RunRunning(DISPID id, const Argument* args) override {
        switch (id) {
            // In a custom show, the place among its slides.
            case 2027: return Outcome::Int(show_->position);
            case kShowSlideId: {
                // ShownSlide gives 0 when no slide is in view, which raises here.
                const int shown = show_->ShownSlide();
                if (shown == 0) return Outcome::Raise(kInvalidRequest, L"Invalid request.  No slide is currently in view.");
                return Make<SlideObject>(show_->presentation, shown);
            }
            case kSlideShowNameId: return Outcome::Text(show_->name);
            // Next and Previous pass no show to the model; the model decides which show moves.
            case kNextId: model_->NextInShow(); return Outcome::Nothing();
            case kPreviousId: model_->PreviousInShow(); return Outcome::Nothing();
            default:
                // The place in the show, as CurrentShowPosition counts it.
                // args[1].number, the reset flag, only matters for
                // animations, which decks do not have.
                if (!model_->GotoShowSlide(show_, args[0].number)) return OutOfRange(args[0].number, show_->Length());
                return Outcome::Nothing();
        }
    }
};

class SlideShowWindowObject : public ShowPart {
public:
    SlideShowWindowObject(ModelPtr model, ShowPtr show) : ShowPart(std::move(model), std::move(show)) {}

protected:
    const wchar_t* TypeName() const override { return L"SlideShowWindow"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"View", 2003, Kind::Get, 0}};
        return Table(members);
    }
    Outcome RunRunning(DISPID, const Argument*) override { return Make<SlideShowViewObject>(model_, show_); }
};

// Presentation.PageSetup: the slide's size in points.
class PageSetupObject : public PresentationPart {
public:
    explicit PageSetupObject(PresentationPtr p) : PresentationPart(std::move(p)) {}

protected:
    const wchar_t* TypeName() const override { return L"PageSetup"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"SlideWidth", kSlideWidthId, Kind::Get, 0},
                                         {L"SlideHeight", kSlideHeightId, Kind::Get, 0}};
        return Table(members);
    }
    Outcome RunOpen(DISPID id, const Argument*) override {
        // Both sizes come from fixed constants, whatever the presentation.
        return Outcome::Real(id == kSlideWidthId ? kSlideWidthPoints : kSlideHeightPoints);
    }
};

// One custom show of a presentation, by its name.
class NamedSlideShowObject : public PresentationPart {
public:
    NamedSlideShowObject(PresentationPtr p, std::wstring name) : PresentationPart(std::move(p)), name_(std::move(name)) {}

protected:
    const wchar_t* TypeName() const override { return L"NamedSlideShow"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"SlideIDs", kSlideIdsId, Kind::Get, 0}};
        return Table(members);
    }
    Outcome RunOpen(DISPID, const Argument*) override {
        // The show is looked up by name on every read, so the object raises once that custom show
        // is gone.
        const NamedShow* named = presentation_->FindNamedShow(name_);
        if (!named) return Outcome::Raise(kInvalidRequest, L"Invalid request.  The custom show " + name_ + L" is gone.");
        // Invoke copies these ids into a 1-based VT_I4 array.
        return Outcome::IntList({named->slideIds.begin(), named->slideIds.end()});
    }

private:
    std::wstring name_;
};

// SlideShowSettings.NamedSlideShows: Add(Name, SafeArrayOfSlideIDs) and
// Item(index or name).
class NamedSlideShowsObject : public PresentationPart {
public:
    NamedSlideShowsObject(ModelPtr model, PresentationPtr p) : PresentationPart(std::move(p)), model_(std::move(model)) {}

protected:
    const wchar_t* TypeName() const override { return L"NamedSlideShows"; }
    MemberTable Members() const override {
        // 'v' lets Item take an index or a name; 'sa' makes Add take a string and an integer
        // array.
        static const Member members[] = {{L"Item", 0, Kind::Call, 1, "v"}, {L"Add", kAddId, Kind::Call, 2, "sa"}};
        return Table(members);
    }
    Outcome RunOpen(DISPID id, const Argument* args) override {
        const auto& shows = presentation_->namedShows;
        if (id == kAddId) {
            const std::wstring& name = args[0].text;
            // The name must be non-empty and not already used in this presentation.
            if (name.empty() || presentation_->FindNamedShow(name)) {
                return Outcome::Raise(kInvalidRequest, L"Invalid request.  The name \"" + name + L"\" is empty or taken.");
            }
            std::vector<int> ids;
            // Every listed SlideID is checked before the model is asked to add, so the first
            // unknown one raises and nothing is added.
            for (const LONG id : args[1].list) {
                if (presentation_->IndexOfId(static_cast<int>(id)) == 0) {
                    return Outcome::Raise(kIndexOutOfRange, L"No slide has the SlideID " + std::to_wstring(id) + L".");
                }
                ids.push_back(static_cast<int>(id));
            }
            if (!model_->AddNamedShow(presentation_, name, ids)) {
                return Outcome::Raise(kInvalidRequest, L"Invalid request.  A custom show needs a slide.");
            }
            return Make<NamedSlideShowObject>(presentation_, name);
        }
        // A text argument finds the show by name; the returned object keeps the stored name.
        if (args[0].isText) {
            const NamedShow* named = presentation_->FindNamedShow(args[0].text);
            if (!named) return Outcome::Raise(kIndexOutOfRange, L"No custom show is named " + args[0].text + L".");
            return Make<NamedSlideShowObject>(presentation_, named->name);
        }
        const int count = static_cast<int>(shows.size());
        if (args[0].number < 1 || args[0].number > count) return OutOfRange(args[0].number, count);
        // A number counts from 1 in the order of namedShows.
        return Make<NamedSlideShowObject>(presentation_, shows[static_cast<size_t>(args[0].number - 1)].name);
    }

private:
    ModelPtr model_;
};

// Presentation.SlideShowSettings: which show F5 and Run start.
class SlideShowSettingsObject : public PresentationPart {
public:
    SlideShowSettingsObject(ModelPtr model, PresentationPtr p) : PresentationPart(std::move(p)), model_(std::move(model)) {}

protected:
    const wchar_t* TypeName() const override { return L"SlideShowSettings"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"NamedSlideShows", kNamedSlideShowsId, Kind::Get, 0},
                                         {L"RangeType", kRangeTypeId, Kind::GetPut, 0, "i"},
                                         {L"SlideShowName", kSlideShowNameId, Kind::GetPut, 0, "s"},
                                         {L"Run", kRunId, Kind::Call, 0}};
        return Table(members);
    }
    Outcome RunOpen(DISPID id, const Argument* args) override {
        switch (id) {
            case kNamedSlideShowsId: return Make<NamedSlideShowsObject>(model_, presentation_);
            case kRangeTypeId:
                // No given argument means a read, since Invoke fills args[0] only for a put.
                if (!args[0].given) return Outcome::Int(presentation_->rangeType);
                // Only kShowAll and kShowNamedSlideShow are accepted as range types.
                if (args[0].number != kShowAll && args[0].number != kShowNamedSlideShow) {
                    return Outcome::Raise(kInvalidRequest, L"Invalid request.  The stand-in shows the whole deck or a custom show.");
                }
                presentation_->rangeType = static_cast<int>(args[0].number);
                return Outcome::Nothing();
            case kSlideShowNameId:
                if (!args[0].given) return Outcome::Text(presentation_->showName);
                // The name is stored as given, with no lookup here.
                presentation_->showName = args[0].text;
                return Outcome::Nothing();
            default:
                // Run starts the show as RangeType and SlideShowName are set, then returns a
                // window on the show the model now holds.
                if (!model_->StartShowAsSet(presentation_)) {
                    return Outcome::Raise(kInvalidRequest, L"Invalid request.  There is no custom show named " +
                                                               presentation_->showName + L".");
                }
                return Make<SlideShowWindowObject>(model_, model_->Show());
        }
    }

private:
    ModelPtr model_;
};

class PresentationObject : public PresentationPart {
public:
    PresentationObject(ModelPtr model, PresentationPtr p) : PresentationPart(std::move(p)), model_(std::move(model)) {}

protected:
    const wchar_t* TypeName() const override { return L"Presentation"; }
    MemberTable Members() const override {
        static const Member members[] = {
            {L"Name", 2025, Kind::Get, 0},           {L"Slides", 2011, Kind::Get, 0},
            {L"SlideShowWindow", 2047, Kind::Get, 0}, {L"FullName", kFullNameId, Kind::Get, 0},
            {L"PageSetup", kPageSetupId, Kind::Get, 0}, {L"SlideShowSettings", kSlideShowSettingsId, Kind::Get, 0}};
        return Table(members);
    }
    Outcome RunOpen(DISPID id, const Argument*) override {
        switch (id) {
            case 2025: return Outcome::Text(presentation_->name);
            case kFullNameId: return Outcome::Text(presentation_->path);
            case kPageSetupId: return Make<PageSetupObject>(presentation_);
            case kSlideShowSettingsId: return Make<SlideShowSettingsObject>(model_, presentation_);
            case 2011: return Make<SlidesObject>(presentation_);
            default: {
                // SlideShowWindow is available only while the model's show belongs to this
                // presentation.
                auto show = model_->Show();
                if (!show || show->presentation != presentation_) {
                    return Outcome::Raise(kInvalidRequest,
                                          L"Invalid request.  There is currently no slide show view for this presentation.");
                }
                return Make<SlideShowWindowObject>(model_, show);
            }
        }
    }

private:
    ModelPtr model_;
};

class EditViewObject : public PresentationPart {
public:
    EditViewObject(ModelPtr model, PresentationPtr p) : PresentationPart(std::move(p)), model_(std::move(model)) {}

protected:
    const wchar_t* TypeName() const override { return L"View"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"GotoSlide", 2007, Kind::Call, 1}, {L"Slide", 2006, Kind::Get, 0}};
        return Table(members);
    }
    Outcome RunOpen(DISPID id, const Argument* args) override {
        if (id == 2007) {
            // An out-of-range slide number raises with the presentation's current slide count.
            if (!model_->GotoEditSlide(presentation_, args[0].number)) return OutOfRange(args[0].number, presentation_->SlideCount());
            return Outcome::Nothing();
        }
        // editSlide below 1 means the view has no slide.
        if (presentation_->editSlide < 1) {
            return Outcome::Raise(kInvalidRequest, L"Invalid request.  There is no slide in this view.");
        }
        return Make<SlideObject>(presentation_, presentation_->editSlide);
    }

private:
    ModelPtr model_;
};

class DocumentWindowObject : public PresentationPart {
public:
    DocumentWindowObject(ModelPtr model, PresentationPtr p) : PresentationPart(std::move(p)), model_(std::move(model)) {}

protected:
    const wchar_t* TypeName() const override { return L"DocumentWindow"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"View", 2004, Kind::Get, 0}};
        return Table(members);
    }
    // Each View read makes a new EditViewObject; its Slide follows editSlide at the time of that
    // call.
    Outcome RunOpen(DISPID, const Argument*) override { return Make<EditViewObject>(model_, presentation_); }

private:
    ModelPtr model_;
};

// The document windows, the active one first (one window per presentation).
class DocumentWindowsObject : public DispatchObject {
public:
    explicit DocumentWindowsObject(ModelPtr model) : model_(std::move(model)) {}

protected:
    const wchar_t* TypeName() const override { return L"DocumentWindows"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"Item", 0, Kind::Call, 1}};
        return Table(members);
    }
    Outcome Run(DISPID, const Argument* args) override {
        // One window for each of the model's presentations, in the model's order.
        const auto& windows = model_->Presentations();
        // With no presentations, this raises its own error rather than an index error.
        if (windows.empty()) return Outcome::Raise(kInvalidRequest, L"Invalid request.  There is no document window open.");
        const int count = static_cast<int>(windows.size());
        if (args[0].number < 1 || args[0].number > count) return OutOfRange(args[0].number, count);
        return Make<DocumentWindowObject>(model_, windows[static_cast<size_t>(args[0].number - 1)]);
    }

private:
    ModelPtr model_;
};

class ApplicationObject : public DispatchObject {
public:
    // frame is only reported through HWND; this object neither owns nor checks it.
    ApplicationObject(ModelPtr model, HWND frame) : model_(std::move(model)), frame_(frame) {}

protected:
    const wchar_t* TypeName() const override { return L"Application"; }
    MemberTable Members() const override {
        static const Member members[] = {{L"Windows", 2002, Kind::Get, 0},
                                         {L"ActivePresentation", 2005, Kind::Get, 0},
                                         {L"HWND", kHwndId, Kind::Get, 0}};
        return Table(members);
    }
    Outcome Run(DISPID id, const Argument*) override {
        if (id == 2002) return Make<DocumentWindowsObject>(model_);
        // A window handle's significant bits fit a Long in either bitness.
        if (id == kHwndId) return Outcome::Int(static_cast<LONG>(reinterpret_cast<LONG_PTR>(frame_)));
        auto active = model_->Active();
        if (!active) return Outcome::Raise(kInvalidRequest, L"Invalid request.  There is no active presentation.");
        return Make<PresentationObject>(model_, active);
    }

private:
    ModelPtr model_;
    HWND frame_;
};

// Every CreateInstance hands out the same Application object through QueryInterface, so all
// clients share one object model.
class ApplicationFactory : public CountedObject<IClassFactory, IID_IClassFactory> {
public:
    explicit ApplicationFactory(ComPtr<IDispatch> application) : application_(std::move(application)) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is refused, as these objects do not delegate IUnknown.
        if (outer) return CLASS_E_NOAGGREGATION;
        return application_->QueryInterface(riid, out);
    }
    // The stand-in lives until its frame is closed, whatever its clients hold.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    ~ApplicationFactory() override = default;
    // Held for the factory's whole life, so the Application lives at least as long as the factory.
    ComPtr<IDispatch> application_;
};

}  // namespace

// The returned pointer holds the object's one starting reference.
ComPtr<IDispatch> CreateApplication(std::shared_ptr<StubModel> model, HWND frame) {
    return ComPtr<IDispatch>::Attach(new ApplicationObject(std::move(model), frame));
}

// The factory keeps application for as long as the factory lives.
ComPtr<IClassFactory> CreateApplicationFactory(ComPtr<IDispatch> application) {
    return ComPtr<IClassFactory>::Attach(new ApplicationFactory(std::move(application)));
}

}  // namespace telora::pptstub
