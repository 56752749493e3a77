#include "host/web/PhoneCrypto.h"

#include <windows.h>
#include <bcrypt.h>

#include "common/Handles.h"

namespace telora {
namespace {

// BCrypt counts bytes in a ULONG, 32 bits in either build.
bool FitsByteCount(unsigned long long count) { return count <= 0xFFFFFFFFull; }

}  // namespace

bool SystemRandomBytes(unsigned char* bytes, size_t count) {
    if (!FitsByteCount(count)) return false;
    return BCRYPT_SUCCESS(
        ::BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool Sha256(std::string_view bytes, Sha256Digest& digest) {
    if (!FitsByteCount(bytes.size())) return false;
    UniqueBcryptAlgorithm algorithm;
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
    algorithm.reset(opened);
    // No object buffer: the provider keeps the hash's state itself (Windows 7
    // and later).
    UniqueBcryptHash hash;
    BCRYPT_HASH_HANDLE created = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm.get(), &created, nullptr, 0, nullptr, 0, 0))) return false;
    hash.reset(created);
    // BCryptHashData takes a non-const pointer but does not write through it.
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    return BCRYPT_SUCCESS(::BCryptHashData(hash.get(), data, static_cast<ULONG>(bytes.size()), 0)) &&
           BCRYPT_SUCCESS(::BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
}

}  // namespace telora
