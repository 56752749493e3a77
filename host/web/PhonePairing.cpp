/*
 * Keeps one pending offer (a code and a 128-bit secret with an expiry time), a table of wrong-code
 * counts per peer, a run-wide wrong-code count that switches codes to long, and the paired phone's
 * token hash. Each public method takes lock_ and then calls the *Locked helpers, which assume the
 * lock is held. Most of them call ExpireLocked first, so a stale offer has ended before anything
 * is judged. Both ways of pairing end in PairLocked, which draws a token, keeps only its SHA-256
 * hash and ends the offer. Accepts checks a token against that hash, and storedHash and Restore
 * carry the hash across restarts.
 */
#include "host/web/PhonePairing.h"

#include <cstdint>
#include <cstdio>

#include "host/web/HexText.h"
#include "host/web/PhoneCrypto.h"

namespace telora {
namespace {

// 16 bytes are 128 bits, written as 32 lower-case hex digits for both the secret and the token.
constexpr size_t kRandomTokenBytes = 16;
// One accepted draw gives a six-digit group from 000000 to 999999.
constexpr uint32_t kCodeCount = 1000000;
// The largest multiple of a million below 2^32: a draw at or above it would
// make the low codes a little likelier than the others.
constexpr uint32_t kUnbiasedDrawLimit = 4294u * kCodeCount;
// The chance that a draw is thrown away is 2.3e-4; so many in a row mean the
// generator is broken.
constexpr int kCodeDraws = 16;

// Returns an empty string when hashing fails, and PairLocked refuses to pair on it.
std::string TokenHash(std::string_view token) {
    Sha256Digest digest{};
    if (!Sha256(token, digest)) return std::string();
    return LowerHex(digest.data(), digest.size());
}

}  // namespace

// Any value outside the listed cases also falls through to "failed".
const char* PairErrorCode(PairOutcome outcome) {
    switch (outcome) {
        case PairOutcome::Paired: return "";
        case PairOutcome::WrongCode: return "wrong-code";
        case PairOutcome::WrongSecret: return "wrong-secret";
        case PairOutcome::Locked: return "locked";
        case PairOutcome::NoOffer: return "no-offer";
        case PairOutcome::Failed: break;
    }
    return "failed";
}

// None gives nullptr, so a caller must check before using the text.
const char* OfferEndName(OfferEnd end) {
    switch (end) {
        case OfferEnd::Expired: return "expired";
        case OfferEnd::Paired: return "paired";
        case OfferEnd::Withdrawn: return "withdrawn";
        case OfferEnd::None: break;
    }
    return nullptr;
}

PhonePairing::PhonePairing(RandomBytes random) : random_(std::move(random)) {}

// An empty function object means the system's generator is used.
bool PhonePairing::FillRandom(unsigned char* bytes, size_t count) const {
    return random_ ? random_(bytes, count) : SystemRandomBytes(bytes, count);
}

std::optional<PairingOffer> PhonePairing::Begin(PairingClock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    return BeginLocked(now);
}

void PhonePairing::Withdraw(PairingClock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    ExpireLocked(now);
    if (pending_) EndOfferLocked(OfferEnd::Withdrawn);
}

// The remaining time is rounded up: 4.2 s left reads as 5. ExpireLocked has already ended any
// offer with no time left, so a live offer always shows at least 1.
OfferState PhonePairing::Current(PairingClock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    ExpireLocked(now);
    OfferState state;
    state.ended = lastEnd_;
    state.guessedAt = longCodes_;
    if (pending_) {
        state.offer = pending_->offer;
        state.expiresInSeconds =
            static_cast<int>(std::chrono::ceil<std::chrono::seconds>(pending_->expires - now).count());
    }
    return state;
}

// An offer ends at exactly its expiry time, not one tick after.
void PhonePairing::ExpireLocked(PairingClock::time_point now) {
    if (pending_ && now >= pending_->expires) EndOfferLocked(OfferEnd::Expired);
}

void PhonePairing::EndOfferLocked(OfferEnd why) {
    pending_.reset();
    lastEnd_ = why;
}

// Each draw reads 4 bytes little-endian into a 32-bit value. A value of 4,294,000,000 or more is
// thrown away, and an accepted one is taken modulo a million and zero-padded. For example,
// 1,234,567,890 gives "567890".
std::optional<std::string> PhonePairing::DrawCodeLocked() {
    std::string code;
    const size_t digits = longCodes_ ? kLongCodeDigits : kShortCodeDigits;
    // Six digits a draw: a long code is two of them.
    while (code.size() < digits) {
        std::optional<uint32_t> part;
        for (int draw = 0; draw < kCodeDraws && !part; ++draw) {
            unsigned char bytes[4] = {};
            if (!FillRandom(bytes, sizeof bytes)) return std::nullopt;
            const uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
            if (value < kUnbiasedDrawLimit) part = value % kCodeCount;
        }
        // Sixteen rejected draws in a row fail the whole code instead of settling for a biased
        // group.
        if (!part) return std::nullopt;
        char text[8] = {};
        std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(*part));
        code += text;
    }
    return code;
}

// The old offer is cleared before drawing, so a generator failure leaves nothing on offer, and
// Current then reports the end as None.
std::optional<PairingOffer> PhonePairing::BeginLocked(PairingClock::time_point now) {
    pending_.reset();
    lastEnd_ = OfferEnd::None;
    const std::optional<std::string> code = DrawCodeLocked();
    unsigned char secret[kRandomTokenBytes] = {};
    if (!code || !FillRandom(secret, sizeof secret)) return std::nullopt;
    pending_ = PendingOffer{PairingOffer{*code, LowerHex(secret, sizeof secret)}, now + kPairingOfferLife};
    return pending_->offer;
}

// After the flag is set, wrongCodes_ stops growing. The 20th wrong code in all sets it. A failing
// generator leaves an empty code, which PairByCode never matches.
void PhonePairing::CountWrongCodeLocked() {
    if (longCodes_ || ++wrongCodes_ < kWrongCodesBeforeLongCodes) return;
    longCodes_ = true;
    if (!pending_) return;
    // The short code has met its guesses: the view shows the long one at
    // its next look. A generator that fails now leaves no code to guess
    // at, the secret still good.
    const std::optional<std::string> code = DrawCodeLocked();
    pending_->offer.code = code.value_or(std::string());
}

// The token is drawn and hashed before the offer ends, so a failure returns Failed and the offer
// stays live. A success replaces tokenHash_, and the phone paired before is no longer accepted.
PairResult PhonePairing::PairLocked() {
    PairResult result;
    unsigned char token[kRandomTokenBytes] = {};
    if (!FillRandom(token, sizeof token)) return result;
    std::string tokenText = LowerHex(token, sizeof token);
    std::string hash = TokenHash(tokenText);
    if (hash.empty()) return result;
    EndOfferLocked(OfferEnd::Paired);
    tokenHash_ = std::move(hash);
    result.outcome = PairOutcome::Paired;
    result.token = std::move(tokenText);
    return result;
}

// The linear scan is bounded by kPairingPeerLimit. A peer whose lock has run out counts as
// unlocked and may be forgotten.
PhonePairing::Peer* PhonePairing::CountedPeerLocked(const std::string& peer, PairingClock::time_point now) {
    const auto found = peers_.find(peer);
    if (found != peers_.end()) return &found->second;
    if (peers_.size() >= kPairingPeerLimit) {
        // Locked peers are never the ones forgotten: a stranger who fills the
        // table from many addresses must not wipe out their own lock.
        auto oldest = peers_.end();
        for (auto it = peers_.begin(); it != peers_.end(); ++it) {
            const bool locked = it->second.lockedUntil && now < *it->second.lockedUntil;
            if (!locked && (oldest == peers_.end() || it->second.lastHeard < oldest->second.lastHeard)) oldest = it;
        }
        if (oldest == peers_.end()) return nullptr;
        peers_.erase(oldest);
    }
    // operator[] makes a fresh Peer with no wrong codes and no lock.
    return &peers_[peer];
}

PairResult PhonePairing::PairByCode(std::string_view code, std::string_view peerAddress, PairingClock::time_point now) {
    // The address is cut before the lookup, so two addresses that share their first 64 bytes share
    // one record.
    const std::string peer(peerAddress.substr(0, kPairingPeerMaxBytes));
    std::lock_guard<std::mutex> hold(lock_);
    ExpireLocked(now);
    PairResult result;
    const auto known = peers_.find(peer);
    // The lock is checked before the code is compared, so a locked peer is refused even with the
    // right code.
    if (known != peers_.end() && known->second.lockedUntil) {
        if (now < *known->second.lockedUntil) {
            result.outcome = PairOutcome::Locked;
            const auto left = std::chrono::ceil<std::chrono::seconds>(*known->second.lockedUntil - now);
            result.retryAfterSeconds = static_cast<int>(left.count());
            return result;
        }
        // The lock is over: a fresh count.
        known->second.lockedUntil.reset();
        known->second.wrongInARow = 0;
    }
    // With nothing on offer the answer is still a guess's: a stranger must
    // not learn for free when the presenter opens the view.
    const bool live = pending_.has_value();
    // An empty code only happens after a failed long-code draw; the check keeps an empty guess
    // from matching it.
    if (live && !pending_->offer.code.empty() && SameSecretText(code, pending_->offer.code)) {
        result = PairLocked();
        // A paired peer's count of wrong codes is dropped.
        if (result.outcome == PairOutcome::Paired) peers_.erase(peer);
        return result;
    }

    // The run-wide count grows even with no offer up, so probing for an offer brings long codes
    // closer just like guessing.
    CountWrongCodeLocked();
    result.outcome = live ? PairOutcome::WrongCode : PairOutcome::NoOffer;
    Peer* counted = CountedPeerLocked(peer, now);
    if (!counted) return result;
    // guesses_ only grows, so it stamps the order of the guesses for the eviction in
    // CountedPeerLocked.
    counted->lastHeard = ++guesses_;
    // The fifth wrong code in a row answers Locked itself, with the full 60 seconds to wait.
    if (++counted->wrongInARow >= kWrongCodesBeforeLock) {
        counted->lockedUntil = now + kCodeLockTime;
        result.outcome = PairOutcome::Locked;
        result.retryAfterSeconds = static_cast<int>(std::chrono::seconds(kCodeLockTime).count());
    }
    return result;
}

// No peer is counted here, and a wrong secret touches neither count.
PairResult PhonePairing::PairBySecret(std::string_view secret, PairingClock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    ExpireLocked(now);
    PairResult result;
    if (!pending_) {
        result.outcome = PairOutcome::NoOffer;
        return result;
    }
    // 128 bits cannot be guessed: no lock, and a wrong secret leaves the
    // codes' counts alone.
    if (SameSecretText(secret, pending_->offer.secret)) return PairLocked();
    result.outcome = PairOutcome::WrongSecret;
    return result;
}

bool PhonePairing::Accepts(std::string_view token) const {
    // The format is checked and the hash computed before the lock is taken, so a malformed token
    // never waits on it.
    if (!IsLowerHex(token, kTokenHexDigits)) return false;
    const std::string hash = TokenHash(token);
    std::lock_guard<std::mutex> hold(lock_);
    // An empty tokenHash_ means no phone is paired, and then no token is accepted.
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

size_t PhonePairing::countedPeers() const {
    std::lock_guard<std::mutex> hold(lock_);
    return peers_.size();
}

// Only the hash changes; the offer and the peer counts are left as they are.
bool PhonePairing::Restore(std::string_view hash) {
    if (!IsLowerHex(hash, kHashHexDigits)) return false;
    std::lock_guard<std::mutex> hold(lock_);
    tokenHash_.assign(hash);
    return true;
}

}  // namespace telora
