// Who the phone is: the one paired phone (known only by its token's hash)
// and the pairing on offer (a six-digit code to type, a secret for the QR
// link). An offer exists only because the presenter asked for one, in the
// pairing view on the PC; the network can use it up, never make one.
// Called from the web server's connection threads; the clock and the
// randomness come from outside, so every rule can be tried without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace telora {

using PairingClock = std::chrono::steady_clock;
// Fills count bytes that nobody can predict; false when it could not.
using RandomBytes = std::function<bool(unsigned char* bytes, size_t count)>;

inline constexpr auto kPairingOfferLife = std::chrono::minutes(5);
// Wrong codes in a row from one peer address that lock that peer out.
inline constexpr int kWrongCodesBeforeLock = 5;
inline constexpr auto kCodeLockTime = std::chrono::seconds(60);
// Wrong codes in all (from anyone, with or without an offer) after which
// every code of this run is long: at most this many guesses ever meet a
// six-digit code, whatever the number of addresses they come from. The
// offer itself lives on (its QR secret stays good): a guesser cannot end
// the presenter's pairing.
inline constexpr int kWrongCodesBeforeLongCodes = 20;
// Digits of a code: six for typing, twelve once guessing is seen.
inline constexpr size_t kShortCodeDigits = 6;
inline constexpr size_t kLongCodeDigits = 12;
// Peers whose wrong codes are counted at once. A full table forgets the
// peer it heard from longest ago among those not locked.
inline constexpr size_t kPairingPeerLimit = 64;
// Longer peer texts are cut: the key of the table stays small.
inline constexpr size_t kPairingPeerMaxBytes = 64;

struct PairingOffer {
    std::string code;    // kShortCodeDigits decimal digits, or kLongCodeDigits once guessing was seen
    std::string secret;  // 128 bits as 32 lower-case hex digits, for the QR link
};

enum class PairOutcome { Paired, WrongCode, WrongSecret, Locked, NoOffer, Failed };

struct PairResult {
    PairOutcome outcome = PairOutcome::Failed;
    std::string token;          // Paired: the phone's new token, 32 lower-case hex digits
    int retryAfterSeconds = 0;  // Locked: whole seconds until this peer's codes are taken again, at least 1
};

// The error word the phone is told: "wrong-code", "wrong-secret", "locked",
// "no-offer", "failed"; empty for Paired.
const char* PairErrorCode(PairOutcome outcome);

// Why the last offer is no longer on offer.
enum class OfferEnd { None, Expired, Paired, Withdrawn };
// "expired", "paired", "withdrawn"; nullptr for None.
const char* OfferEndName(OfferEnd end);

// What the pairing view shows of the offer.
struct OfferState {
    std::optional<PairingOffer> offer;  // the live offer, if any
    int expiresInSeconds = 0;           // with an offer: whole seconds it has left, at least 1
    OfferEnd ended = OfferEnd::None;    // without one: why the last ended
    // Wrong codes came in by the many: the codes are long from now on.
    bool guessedAt = false;
};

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
    // The presenter closed the pairing view: the offer ends.
    void Withdraw(PairingClock::time_point now);
    // The offer as it stands; reading it makes none.
    OfferState Current(PairingClock::time_point now);

    // On success the offer is used up (code and secret alike), the phone
    // paired before is forgotten and the result carries the new token: the
    // only time it exists in clear. kWrongCodesBeforeLock wrong codes in a
    // row from one peer refuse that peer's codes for kCodeLockTime (the last
    // of them already answers Locked); other peers' codes are judged as
    // ever. A code while nothing is on offer counts as a wrong one (NoOffer
    // is told to no one but the caller: the network hears a wrong code), so
    // asking whether an offer is up costs as much as a guess.
    // kWrongCodesBeforeLongCodes wrong codes in all replace a live short
    // code at once by a long one (the secret stays) and make every later
    // code long.
    PairResult PairByCode(std::string_view code, std::string_view peer, PairingClock::time_point now);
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

    // Peers whose wrong codes are being counted (for the tests of the bound).
    size_t countedPeers() const;

private:
    struct PendingOffer {
        PairingOffer offer;
        PairingClock::time_point expires;
    };
    struct Peer {
        int wrongInARow = 0;
        std::optional<PairingClock::time_point> lockedUntil;
        std::uint64_t lastHeard = 0;  // the order of the guesses, for forgetting the oldest
    };

    std::optional<PairingOffer> BeginLocked(PairingClock::time_point now);
    // A fresh code of the length this run asks for; empty when the
    // generator failed.
    std::optional<std::string> DrawCodeLocked();
    // One more wrong code in all: past the bound, the codes grow long.
    void CountWrongCodeLocked();
    void ExpireLocked(PairingClock::time_point now);
    void EndOfferLocked(OfferEnd why);
    // The peer's record, made when missing; nullptr when the table is full
    // of locked peers (the offer's own count still bounds such a peer).
    Peer* CountedPeerLocked(const std::string& peer, PairingClock::time_point now);
    PairResult PairLocked();
    bool FillRandom(unsigned char* bytes, size_t count) const;

    RandomBytes random_;
    mutable std::mutex lock_;
    std::optional<PendingOffer> pending_;
    OfferEnd lastEnd_ = OfferEnd::None;
    std::unordered_map<std::string, Peer> peers_;
    std::uint64_t guesses_ = 0;
    int wrongCodes_ = 0;     // in all, this run
    bool longCodes_ = false;  // set once wrongCodes_ reached kWrongCodesBeforeLongCodes
    std::string tokenHash_;
};

}  // namespace telora
