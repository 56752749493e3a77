#include "host/web/PhonePairing.h"

#include <cstdint>
#include <cstdio>

#include "host/web/HexText.h"
#include "host/web/PhoneCrypto.h"

namespace telora {
namespace {

constexpr size_t kRandomTokenBytes = 16;
constexpr uint32_t kCodeCount = 1000000;
// The largest multiple of a million below 2^32: a draw at or above it would
// make the low codes a little likelier than the others.
constexpr uint32_t kUnbiasedDrawLimit = 4294u * kCodeCount;
// The chance that a draw is thrown away is 2.3e-4; so many in a row mean the
// generator is broken.
constexpr int kCodeDraws = 16;

// The time taken depends only on the lengths, never on where the texts
// differ, so an answer's timing tells nothing about how close a guess was.
bool SameSecretText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

std::string TokenHash(std::string_view token) {
    Sha256Digest digest{};
    if (!Sha256(token, digest)) return std::string();
    return LowerHex(digest.data(), digest.size());
}

}  // namespace

const char* PairErrorCode(PairOutcome outcome) {
    switch (outcome) {
        case PairOutcome::Paired: return "";
        case PairOutcome::WrongCode: return "wrong-code";
        case PairOutcome::WrongSecret: return "wrong-secret";
        case PairOutcome::Locked: return "locked";
        case PairOutcome::Expired: return "expired";
        case PairOutcome::Failed: break;
    }
    return "failed";
}

PhonePairing::PhonePairing(RandomBytes random) : random_(std::move(random)) {}

bool PhonePairing::FillRandom(unsigned char* bytes, size_t count) const {
    return random_ ? random_(bytes, count) : SystemRandomBytes(bytes, count);
}

std::optional<PairingOffer> PhonePairing::Begin(PairingClock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    return BeginLocked(now);
}

std::optional<PairingOffer> PhonePairing::Offer(PairingClock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    if (pending_ && now < pending_->expires) return pending_->offer;
    return BeginLocked(now);
}

std::optional<PairingOffer> PhonePairing::BeginLocked(PairingClock::time_point now) {
    pending_.reset();
    std::optional<uint32_t> code;
    for (int draw = 0; draw < kCodeDraws && !code; ++draw) {
        unsigned char bytes[4] = {};
        if (!FillRandom(bytes, sizeof bytes)) return std::nullopt;
        const uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        if (value < kUnbiasedDrawLimit) code = value % kCodeCount;
    }
    unsigned char secret[kRandomTokenBytes] = {};
    if (!code || !FillRandom(secret, sizeof secret)) return std::nullopt;

    char digits[8] = {};
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(*code));
    pending_ = PendingOffer{PairingOffer{digits, LowerHex(secret, sizeof secret)}, now + kPairingOfferLife};
    return pending_->offer;
}

PairResult PhonePairing::PairLocked() {
    PairResult result;
    unsigned char token[kRandomTokenBytes] = {};
    if (!FillRandom(token, sizeof token)) return result;
    std::string tokenText = LowerHex(token, sizeof token);
    std::string hash = TokenHash(tokenText);
    if (hash.empty()) return result;
    pending_.reset();
    wrongCodesInARow_ = 0;
    tokenHash_ = std::move(hash);
    result.outcome = PairOutcome::Paired;
    result.token = std::move(tokenText);
    return result;
}

PairResult PhonePairing::PairByCode(std::string_view code, PairingClock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    PairResult result;
    if (codesLockedUntil_) {
        if (now < *codesLockedUntil_) {
            result.outcome = PairOutcome::Locked;
            const auto left = std::chrono::ceil<std::chrono::seconds>(*codesLockedUntil_ - now);
            result.retryAfterSeconds = static_cast<int>(left.count());
            return result;
        }
        codesLockedUntil_.reset();
        wrongCodesInARow_ = 0;
    }
    if (pending_ && now >= pending_->expires) {
        result.outcome = PairOutcome::Expired;
        return result;
    }
    if (pending_ && SameSecretText(code, pending_->offer.code)) return PairLocked();

    // A guess with nothing on offer counts too: it is a guess all the same.
    if (++wrongCodesInARow_ >= kWrongCodesBeforeLock) {
        codesLockedUntil_ = now + kCodeLockTime;
        result.outcome = PairOutcome::Locked;
        result.retryAfterSeconds = static_cast<int>(std::chrono::seconds(kCodeLockTime).count());
        return result;
    }
    result.outcome = PairOutcome::WrongCode;
    return result;
}

PairResult PhonePairing::PairBySecret(std::string_view secret, PairingClock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    PairResult result;
    if (pending_ && now >= pending_->expires) {
        result.outcome = PairOutcome::Expired;
        return result;
    }
    // 128 bits cannot be guessed: no lock, and a wrong secret leaves the
    // code's count alone.
    if (pending_ && SameSecretText(secret, pending_->offer.secret)) return PairLocked();
    result.outcome = PairOutcome::WrongSecret;
    return result;
}

bool PhonePairing::Accepts(std::string_view token) const {
    if (!IsLowerHex(token, kTokenHexDigits)) return false;
    const std::string hash = TokenHash(token);
    std::lock_guard<std::mutex> hold(lock_);
    return !tokenHash_.empty() && SameSecretText(hash, tokenHash_);
}

void PhonePairing::Unpair() {
    std::lock_guard<std::mutex> hold(lock_);
    tokenHash_.clear();
}

bool PhonePairing::paired() const {
    std::lock_guard<std::mutex> hold(lock_);
    return !tokenHash_.empty();
}

std::string PhonePairing::storedHash() const {
    std::lock_guard<std::mutex> hold(lock_);
    return tokenHash_;
}

bool PhonePairing::Restore(std::string_view hash) {
    if (!IsLowerHex(hash, kHashHexDigits)) return false;
    std::lock_guard<std::mutex> hold(lock_);
    tokenHash_.assign(hash);
    return true;
}

}  // namespace telora
