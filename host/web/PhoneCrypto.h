// The two things the phone's pairing needs from the system's cryptography.
// Declared here, defined with BCrypt in PhoneCrypto.cpp: the rest of host/web
// stays free of the system, so a native fuzz build links its own stand-ins.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace telora {

// Fills count bytes from the system's cryptographic generator; false when it
// could not.
bool SystemRandomBytes(unsigned char* bytes, size_t count);

using Sha256Digest = std::array<unsigned char, 32>;
// SHA-256 of the bytes; false when the system could not hash.
bool Sha256(std::string_view bytes, Sha256Digest& digest);

}  // namespace telora
