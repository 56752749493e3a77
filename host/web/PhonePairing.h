// Who the phone is: the one paired phone (known only by its token's hash)
// and the pairing on offer (a six-digit code to type, a secret for the QR
// link). Called from the web server's connection threads; the clock and the
// randomness come from outside, so every rule can be tried without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace telora {

using PairingClock = std::chrono::steady_clock;
// Fills count bytes that nobody can predict; false when it could not.
using RandomBytes = std::function<bool(unsigned char* bytes, size_t count)>;

inline constexpr auto kPairingOfferLife = std::chrono::minutes(5);
inline constexpr int kWrongCodesBeforeLock = 5;
inline constexpr auto kCodeLockTime = std::chrono::seconds(60);

struct PairingOffer {
    std::string code;    // six decimal digits, 000000 to 999999
    std::string secret;  // 128 bits as 32 lower-case hex digits, for the QR link
};

enum class PairOutcome { Paired, WrongCode, WrongSecret, Locked, Expired, Failed };

struct PairResult {
    PairOutcome outcome = PairOutcome::Failed;
    std::string token;          // Paired: the phone's new token, 32 lower-case hex digits
    int retryAfterSeconds = 0;  // Locked: whole seconds until codes are taken again, at least 1
};

// The error word the phone is told: "wrong-code", "wrong-secret", "locked",
// "expired", "failed"; empty for Paired.
const char* PairErrorCode(PairOutcome outcome);

class PhonePairing {
public:
    // The default randomness is the system's cryptographic generator.
    explicit PhonePairing(RandomBytes random = {});

    PhonePairing(const PhonePairing&) = delete;
    PhonePairing& operator=(const PhonePairing&) = delete;

    // A new code and secret, each good for one pairing within
    // kPairingOfferLife; whatever was on offer before is void. Empty when the
    // generator failed (then nothing is on offer).
    std::optional<PairingOffer> Begin(PairingClock::time_point now);
    // The offer still alive, or a new one as Begin makes it: what the
    // pairing view shows however often it asks.
    std::optional<PairingOffer> Offer(PairingClock::time_point now);

    // On success the offer is used up (code and secret alike), the phone
    // paired before is forgotten and the result carries the new token: the
    // only time it exists in clear. kWrongCodesBeforeLock wrong codes in a
    // row refuse every code for kCodeLockTime; the last of them already
    // answers Locked.
    PairResult PairByCode(std::string_view code, PairingClock::time_point now);
    PairResult PairBySecret(std::string_view secret, PairingClock::time_point now);

    // True when the token is the paired phone's.
    bool Accepts(std::string_view token) const;
    void Unpair();
    bool paired() const;

    // The paired phone's token hash (SHA-256 of its 32 hex digits, as 64
    // lower-case hex digits), empty when none is paired: what host.xml keeps
    // so the phone still gets in after a restart.
    std::string storedHash() const;
    // Takes a saved hash back; false, and nothing changes, when it is not 64
    // lower-case hex digits.
    bool Restore(std::string_view hash);

private:
    struct PendingOffer {
        PairingOffer offer;
        PairingClock::time_point expires;
    };

    std::optional<PairingOffer> BeginLocked(PairingClock::time_point now);
    PairResult PairLocked();
    bool FillRandom(unsigned char* bytes, size_t count) const;

    RandomBytes random_;
    mutable std::mutex lock_;
    std::optional<PendingOffer> pending_;
    int wrongCodesInARow_ = 0;
    std::optional<PairingClock::time_point> codesLockedUntil_;
    std::string tokenHash_;
};

}  // namespace telora
