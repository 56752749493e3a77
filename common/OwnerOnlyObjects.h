// Named kernel objects that only this user may open, and that are refused
// when they existed already under another owner: a name in the session's
// namespace is anyone's to take first, and whoever made the object decides
// who may write it (and so what it says).
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "common/Handles.h"

namespace telora {

// The user the process runs as (its token's user SID); empty when the token
// cannot be read.
inline std::vector<BYTE> ThisUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    const UniqueHandle owned(token);
    DWORD bytes = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
    std::vector<BYTE> user(bytes);
    if (bytes == 0 || !::GetTokenInformation(token, TokenUser, user.data(), bytes, &bytes)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    if (!::IsValidSid(sid)) return {};
    const BYTE* first = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(first, first + ::GetLengthSid(sid));
}

// A security descriptor that makes this user the owner and grants this user
// alone every access: no other user, service or sandboxed process of the
// session opens the object.
class OwnerOnlyDescriptor {
public:
    OwnerOnlyDescriptor() : sid_(ThisUserSid()) {
        if (sid_.empty()) return;
        const DWORD aclBytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid_.data());
        acl_.resize(aclBytes);
        PACL acl = reinterpret_cast<PACL>(acl_.data());
        ok_ = ::InitializeAcl(acl, aclBytes, ACL_REVISION) &&
              ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid_.data()) &&
              ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
              ::SetSecurityDescriptorOwner(&descriptor_, sid_.data(), FALSE) &&
              ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    OwnerOnlyDescriptor(const OwnerOnlyDescriptor&) = delete;
    OwnerOnlyDescriptor& operator=(const OwnerOnlyDescriptor&) = delete;

    bool ok() const { return ok_; }
    SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }
    PSID user() { return sid_.data(); }

private:
    std::vector<BYTE> sid_;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ok_ = false;
};

// Whether the object's owner is this user; the handle needs READ_CONTROL.
inline bool OwnedByThisUser(HANDLE object) {
    const std::vector<BYTE> user = ThisUserSid();
    if (user.empty()) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool same = owner && ::IsValidSid(owner) && ::EqualSid(owner, const_cast<BYTE*>(user.data()));
    ::LocalFree(descriptor);
    return same;
}

// Keeps the handle only when this user owns the object: a name that someone
// else took first is refused, not shared.
inline UniqueHandle KeepIfOwned(HANDLE created) {
    UniqueHandle object(created);
    if (object && !OwnedByThisUser(object.get())) object.reset();
    return object;
}

// An auto-reset or manual-reset event for this user only; none when it
// could not be made or existed under another owner.
inline UniqueHandle CreateOwnerOnlyEvent(const wchar_t* name, bool manualReset, bool initiallySet) {
    OwnerOnlyDescriptor descriptor;
    if (!descriptor.ok()) return UniqueHandle();
    return KeepIfOwned(::CreateEventW(descriptor.attributes(), manualReset, initiallySet, name));
}

// A paging-file mapping of the given size for this user only; none when it
// could not be made or existed under another owner.
inline UniqueHandle CreateOwnerOnlyMapping(const wchar_t* name, DWORD bytes) {
    OwnerOnlyDescriptor descriptor;
    if (!descriptor.ok()) return UniqueHandle();
    return KeepIfOwned(
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, descriptor.attributes(), PAGE_READWRITE, 0, bytes, name));
}

// An existing mapping, when this user owns it; none otherwise.
inline UniqueHandle OpenOwnedMapping(const wchar_t* name, DWORD access) {
    return KeepIfOwned(::OpenFileMappingW(access | READ_CONTROL, FALSE, name));
}

}  // namespace telora
