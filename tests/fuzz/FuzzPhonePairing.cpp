// The pairing state under any sequence of offers, withdrawals, guesses from
// many peers, tokens, saved hashes and clock steps: the presenter's right
// code is never refused, no guess ends an offer or changes its QR secret, no
// short code meets more than its wrong codes in all (the codes are long
// after them), nothing on offer is told only as a wrong guess, reading makes
// no offer, and the table of peers stays bounded. The system's generator and hash are replaced by
// stand-ins here (this build has no Windows); the rules around them are the
// product's.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/web/HexText.h"
#include "host/web/PhoneCrypto.h"
#include "host/web/PhonePairing.h"

namespace telora {

// Not cryptographic: distinct, repeatable bytes are all the rules need.
bool SystemRandomBytes(unsigned char* bytes, size_t count) {
    static uint64_t state = 0x853C49E6748FEA9Bull;
    for (size_t i = 0; i < count; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        bytes[i] = static_cast<unsigned char>(state >> 56);
    }
    return true;
}

// Different texts give different digests often enough for the rules.
bool Sha256(std::string_view bytes, Sha256Digest& digest) {
    uint64_t lanes[4] = {0xCBF29CE484222325ull, 0x100000001B3ull, 0x9E3779B97F4A7C15ull, 0xD6E8FEB86659FD93ull};
    for (unsigned char byte : bytes) {
        for (uint64_t& lane : lanes) lane = (lane ^ byte) * 0x100000001B3ull + (lane >> 29);
    }
    for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<unsigned char>(lanes[i / 8] >> (8 * (i % 8)));
    return true;
}

}  // namespace telora

namespace {

using namespace telora;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool more() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Text() {
        const size_t length = Byte();
        const size_t take = length < size - at ? length : size - at;
        std::string text(reinterpret_cast<const char*>(data + at), take);
        at += take;
        return text;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader input{data, size};
    // Every other generator call fails when the first byte says so.
    bool generatorFails = false;
    bool failing = (input.Byte() & 1) != 0;
    PhonePairing pairing([&](unsigned char* bytes, size_t count) {
        generatorFails = failing && !generatorFails;
        return !generatorFails && SystemRandomBytes(bytes, count);
    });
    PairingClock::time_point now{};
    std::optional<PairingOffer> offer;
    std::string token;
    // The presenter never guesses wrong; strangers guess from many addresses.
    const std::string presenter = "192.168.1.23";
    std::map<std::string, int> wrongGuesses;  // per peer, ever
    int surelyWrong = 0;   // codes told WrongCode or NoOffer, ever: each counted by the rules
    int codeAttempts = 0;  // every code sent, ever: the most the rules can have counted

    while (input.more()) {
        const uint8_t op = input.Byte();
        switch (op % 10) {
            case 0:
                offer = pairing.Begin(now);
                if (offer) {
                    const size_t digits = pairing.Current(now).guessedAt ? kLongCodeDigits : kShortCodeDigits;
                    Check(offer->code.size() == digits &&
                          offer->code.find_first_not_of("0123456789") == std::string::npos);
                    Check(IsLowerHex(offer->secret, kTokenHexDigits));
                    const OfferState state = pairing.Current(now);
                    Check(state.offer && state.offer->code == offer->code && state.ended == OfferEnd::None);
                    Check(state.expiresInSeconds == 300);
                }
                break;
            case 1:
            case 2: {
                const bool byCode = op % 10 == 1;
                std::string guess = input.Text();
                // Now and then the right answer, so pairings happen.
                // As the view shows it now: guessers may have made it long.
                const std::optional<PairingOffer> shown = pairing.Current(now).offer;
                const bool right = (op & 0x20) && shown && !(byCode && shown->code.empty());
                if (right) guess = byCode ? shown->code : shown->secret;
                // Peers from a few hundred addresses, or any bytes; the
                // presenter only with the right code.
                std::string peer = (op & 0x40) ? input.Text() : "10.0." + std::to_string(input.Byte() % 3) + "." +
                                                                   std::to_string(input.Byte());
                if (peer == presenter) peer += "x";
                if (right && (op & 0x80)) peer = presenter;
                const OfferState before = pairing.Current(now);
                const bool live = before.offer.has_value();
                const PairResult result = byCode ? pairing.PairByCode(guess, peer, now) : pairing.PairBySecret(guess, now);
                if (result.outcome == PairOutcome::Paired) {
                    Check(IsLowerHex(result.token, kTokenHexDigits));
                    Check(pairing.Accepts(result.token) && pairing.paired());
                    Check(IsLowerHex(pairing.storedHash(), kHashHexDigits));
                    if (!token.empty() && token != result.token) Check(!pairing.Accepts(token));
                    token = result.token;
                    offer.reset();
                    Check(!pairing.Current(now).offer && pairing.Current(now).ended == OfferEnd::Paired);
                } else {
                    Check(result.token.empty());
                    Check(std::string(PairErrorCode(result.outcome)).size() > 0);
                }
                // The presenter's right code is never refused while the offer lives.
                if (right && live && peer == presenter) {
                    Check(result.outcome == PairOutcome::Paired || result.outcome == PairOutcome::Failed);
                }
                if (!live) Check(result.outcome == PairOutcome::NoOffer || result.outcome == PairOutcome::Locked);
                if (result.outcome == PairOutcome::Locked) {
                    Check(byCode && result.retryAfterSeconds >= 1 && result.retryAfterSeconds <= 60);
                    Check(wrongGuesses[peer.substr(0, kPairingPeerMaxBytes)] + 1 >= kWrongCodesBeforeLock);
                }
                // A lock's answer may be a fresh wrong guess or one refused
                // unread: counted for the peer (the bound is a least), not
                // for the offer (whose bound is a most).
                if (byCode && (result.outcome == PairOutcome::WrongCode || result.outcome == PairOutcome::Locked ||
                               result.outcome == PairOutcome::NoOffer)) {
                    ++wrongGuesses[peer.substr(0, kPairingPeerMaxBytes)];
                }
                if (byCode) ++codeAttempts;
                if (byCode && (result.outcome == PairOutcome::WrongCode || result.outcome == PairOutcome::NoOffer)) {
                    ++surelyWrong;
                }
                // A guess never ends the offer nor changes its secret; past
                // the bound a live code is long (or none, when the
                // generator failed to draw it).
                if (live && result.outcome != PairOutcome::Paired) {
                    const OfferState after = pairing.Current(now);
                    Check(after.offer && after.offer->secret == before.offer->secret);
                    if (after.guessedAt) Check(after.offer->code.size() == kLongCodeDigits || after.offer->code.empty());
                }
                // No short code meets more than its bound of wrong codes in all.
                if (surelyWrong >= kWrongCodesBeforeLongCodes) Check(pairing.Current(now).guessedAt);
                if (pairing.Current(now).guessedAt) Check(codeAttempts >= kWrongCodesBeforeLongCodes);
                Check(pairing.countedPeers() <= kPairingPeerLimit);
                break;
            }
            case 3: {
                const std::string guess = input.Text();
                if (pairing.Accepts(guess)) {
                    Sha256Digest digest{};
                    Check(Sha256(guess, digest) && LowerHex(digest.data(), digest.size()) == pairing.storedHash());
                }
                break;
            }
            case 4:
                pairing.Unpair();
                Check(!pairing.paired() && pairing.storedHash().empty());
                if (!token.empty()) Check(!pairing.Accepts(token));
                break;
            case 5: {
                const std::string hash = (op & 0x10) ? pairing.storedHash() : input.Text();
                const bool paired = pairing.paired();
                const bool restored = pairing.Restore(hash);
                Check(restored == IsLowerHex(hash, kHashHexDigits));
                Check(pairing.paired() == (restored || paired));
                break;
            }
            case 6:
                now += std::chrono::seconds(input.Byte());
                break;
            case 7:
                now += std::chrono::milliseconds(input.Byte() * 37);
                break;
            case 8:
                failing = !failing;
                break;
            case 9: {
                // Reading makes no offer; a withdrawal ends the one there is.
                const OfferState before = pairing.Current(now);
                if (!before.offer) Check(!pairing.Current(now).offer);
                if (before.offer) Check(before.expiresInSeconds >= 1 && before.expiresInSeconds <= 300);
                if (op & 0x10) {
                    pairing.Withdraw(now);
                    const OfferState after = pairing.Current(now);
                    Check(!after.offer);
                    if (before.offer) Check(after.ended == OfferEnd::Withdrawn);
                    offer.reset();
                }
                break;
            }
        }
    }
    return 0;
}
