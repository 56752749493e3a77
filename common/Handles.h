// Owners for every kind of Win32 handle the programs hold, so that no early
// return or thread exit can leak one.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <unknwn.h>
#include <oleauto.h>
#include <ole2.h>

#include <utility>

namespace telora {

// Owns one resource described by Traits (Type, Invalid(), IsValid(), Close()).
template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() noexcept : value_(Traits::Invalid()) {}
    explicit UniqueResource(Type value) noexcept : value_(value) {}
    ~UniqueResource() { reset(); }

    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    Type get() const noexcept { return value_; }
    bool valid() const noexcept { return Traits::IsValid(value_); }
    explicit operator bool() const noexcept { return valid(); }

    Type release() noexcept { return std::exchange(value_, Traits::Invalid()); }
    void reset(Type value = Traits::Invalid()) noexcept {
        Type old = std::exchange(value_, value);
        if (Traits::IsValid(old)) Traits::Close(old);
    }

private:
    Type value_;
};

// Kernel objects: events, threads, mappings, files, mutexes. Both null and
// INVALID_HANDLE_VALUE mean "none", because CreateFileW and CreateEventW
// disagree on how they report failure.
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { ::CloseHandle(h); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

struct FindHandleTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { ::FindClose(h); }
};
using UniqueFind = UniqueResource<FindHandleTraits>;

// An open COM port. Closing it first stops its event mask and drops both
// queues, so a port closed under a pending transfer gives the next opener a
// clean start.
struct SerialPortTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept {
        ::SetCommMask(h, 0);
        ::PurgeComm(h, PURGE_TXCLEAR | PURGE_RXCLEAR);
        ::CloseHandle(h);
    }
};
using UniqueSerialPort = UniqueResource<SerialPortTraits>;

// A handle or pointer for which null means "none", released by one call.
template <typename HandleType, auto Release>
struct NullMeansNoneTraits {
    using Type = HandleType;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept { Release(h); }
};
template <typename HandleType, auto Release>
using UniqueNullable = UniqueResource<NullMeansNoneTraits<HandleType, Release>>;

using UniqueView = UniqueNullable<void*, &::UnmapViewOfFile>;
using UniqueLibrary = UniqueNullable<HMODULE, &::FreeLibrary>;
using UniqueHook = UniqueNullable<HHOOK, &::UnhookWindowsHookEx>;
using UniqueWindow = UniqueNullable<HWND, &::DestroyWindow>;
using UniqueRegKey = UniqueNullable<HKEY, &::RegCloseKey>;

template <typename GdiType>
using UniqueGdiObject = UniqueNullable<GdiType, &::DeleteObject>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;

// Icons made with LoadImageW without LR_SHARED, or CreateIconIndirect.
using UniqueIcon = UniqueNullable<HICON, &::DestroyIcon>;
// A menu that no window owns (a popup built for one TrackPopupMenu).
using UniqueMenu = UniqueNullable<HMENU, &::DestroyMenu>;
// A memory device context from CreateCompatibleDC.
using UniqueMemoryDc = UniqueNullable<HDC, &::DeleteDC>;
// Memory the shell or COM hands out with CoTaskMemAlloc (item id lists, strings).
using UniqueCoTaskMem = UniqueNullable<void*, &::CoTaskMemFree>;

// The system's cryptography: an algorithm provider and a hash made from it.
struct BcryptAlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept { ::BCryptCloseAlgorithmProvider(h, 0); }
};
using UniqueBcryptAlgorithm = UniqueResource<BcryptAlgorithmTraits>;
using UniqueBcryptHash = UniqueNullable<BCRYPT_HASH_HANDLE, &::BCryptDestroyHash>;

// A window's device context from GetDC, released to the same window.
class WindowDc {
public:
    explicit WindowDc(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
    ~WindowDc() { if (dc_) ::ReleaseDC(window_, dc_); }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// An object selected into a device context for one scope; the previous one
// goes back in before the scope ends, so the object may then be deleted.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(object ? ::SelectObject(dc, object) : nullptr) {}
    ~SelectedObject() { if (previous_) ::SelectObject(dc_, previous_); }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

struct HeapBlockTraits {
    using Type = void*;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type p) noexcept { return p != nullptr; }
    static void Close(Type p) noexcept { ::HeapFree(::GetProcessHeap(), 0, p); }
};
using UniqueHeapBlock = UniqueResource<HeapBlockTraits>;

// COM on the calling thread for one scope (CoInitializeEx, apartment
// threaded unless told otherwise). A thread that already has an apartment of
// the other kind keeps it and is not uninitialised here.
class ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) noexcept
        : result_(::CoInitializeEx(nullptr, model)) {}
    ~ComApartment() { if (SUCCEEDED(result_)) ::CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const noexcept { return result_; }

private:
    HRESULT result_;
};

// OLE on the calling thread for one scope.
class OleSession {
public:
    OleSession() noexcept : result_(::OleInitialize(nullptr)) {}
    ~OleSession() { if (SUCCEEDED(result_)) ::OleUninitialize(); }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    bool ok() const noexcept { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

// One COM interface reference.
template <typename Interface>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes over a reference that the caller already owns.
    static ComPtr Attach(Interface* p) noexcept { ComPtr c; c.p_ = p; return c; }
    // Adds a reference of its own.
    static ComPtr Share(Interface* p) noexcept { if (p) p->AddRef(); return Attach(p); }

    ~ComPtr() { reset(); }
    ComPtr(const ComPtr& o) noexcept : p_(o.p_) { if (p_) p_->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }

    Interface* get() const noexcept { return p_; }
    Interface* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    Interface* detach() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept { if (Interface* p = std::exchange(p_, nullptr)) p->Release(); }
    // Out-parameter for functions that return a new reference.
    Interface** put() noexcept { reset(); return &p_; }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

private:
    Interface* p_ = nullptr;
};

// Keeps a VARIANT cleared on every path.
class UniqueVariant {
public:
    UniqueVariant() noexcept { ::VariantInit(&v_); }
    ~UniqueVariant() { ::VariantClear(&v_); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    VARIANT* get() noexcept { return &v_; }
    const VARIANT* get() const noexcept { return &v_; }
    VARIANT* operator->() noexcept { return &v_; }
    void clear() noexcept { ::VariantClear(&v_); }

private:
    VARIANT v_;
};

// Keeps a BSTR freed on every path.
class UniqueBstr {
public:
    UniqueBstr() noexcept = default;
    explicit UniqueBstr(const wchar_t* text) : s_(::SysAllocString(text)) {}
    ~UniqueBstr() { ::SysFreeString(s_); }
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    BSTR get() const noexcept { return s_; }
    BSTR* put() noexcept { ::SysFreeString(s_); s_ = nullptr; return &s_; }

private:
    BSTR s_ = nullptr;
};

}  // namespace telora
