// Pairing a phone: the code and the QR secret, their single use and life,
// the offer that only the presenter makes, the lock after wrong codes (per
// peer, and the long codes once wrong ones come by the many), and the token that only its hash remembers.
// The clock and the randomness are the test's.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "host/web/HexText.h"
#include "host/web/PhoneCrypto.h"
#include "host/web/PhonePairing.h"

namespace telora {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

const PairingClock::time_point kStart{};
constexpr char kPeer[] = "192.168.1.23";
constexpr char kStranger[] = "192.168.1.66";

// Hands out the scripted bytes first, then distinct bytes that never repeat
// a token; fails while `failing` is set.
struct ScriptedRandom {
    std::deque<unsigned char> script;
    uint32_t counter = 0x9E3779B9u;
    bool failing = false;

    void ScriptDraw(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) script.push_back(static_cast<unsigned char>(value >> shift));
    }
    RandomBytes Source() {
        return [this](unsigned char* bytes, size_t count) {
            if (failing) return false;
            for (size_t i = 0; i < count; ++i) {
                if (!script.empty()) {
                    bytes[i] = script.front();
                    script.pop_front();
                } else {
                    counter = counter * 1664525u + 1013904223u;
                    bytes[i] = static_cast<unsigned char>(counter >> 24);
                }
            }
            return true;
        };
    }
};

std::string Sha256HexOf(const std::string& text) {
    Sha256Digest digest{};
    EXPECT_TRUE(Sha256(text, digest));
    return LowerHex(digest.data(), digest.size());
}

class PhonePairingTest : public ::testing::Test {
protected:
    PairingOffer BeginAt(PairingClock::time_point now) {
        const auto offer = pairing.Begin(now);
        EXPECT_TRUE(offer.has_value());
        return offer.value_or(PairingOffer{});
    }
    // A code of six digits that is not the one on offer.
    static std::string WrongCode(const PairingOffer& offer) {
        return offer.code == "000000" ? "000001" : "000000";
    }

    ScriptedRandom random;
    PhonePairing pairing{random.Source()};
};

TEST(PairingCrypto, Sha256MatchesKnownDigests) {
    EXPECT_EQ(Sha256HexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256HexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PairingCrypto, SystemGeneratorFillsTheBuffer) {
    // 64 bytes still all zero after a fill would mean the call did nothing.
    unsigned char bytes[64] = {};
    ASSERT_TRUE(SystemRandomBytes(bytes, sizeof bytes));
    bool anyNonZero = false;
    for (unsigned char byte : bytes) anyNonZero = anyNonZero || byte != 0;
    EXPECT_TRUE(anyNonZero);
}

TEST_F(PhonePairingTest, CodeIsUniformOverSixDigitsAndTheSecretIs128BitsOfHex) {
    const struct {
        std::vector<uint32_t> draws;
        const char* code;
    } cases[] = {
        {{0}, "000000"},
        {{999999}, "999999"},
        {{1000000}, "000000"},
        {{4293999999u}, "999999"},               // the last draw that is kept
        {{4294000000u, 7}, "000007"},            // from here on the low codes would come up more often
        {{0xFFFFFFFFu, 4294500000u, 123}, "000123"},
    };
    for (const auto& c : cases) {
        random.script.clear();
        for (uint32_t draw : c.draws) random.ScriptDraw(draw);
        for (int i = 0; i < 16; ++i) random.script.push_back(static_cast<unsigned char>(0xA0 + i));
        const PairingOffer offer = BeginAt(kStart);
        EXPECT_EQ(offer.code, c.code) << c.draws.front();
        EXPECT_EQ(offer.secret, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    }
}

TEST_F(PhonePairingTest, FailingGeneratorNeitherOffersNorPairs) {
    const PairingOffer offer = BeginAt(kStart);
    random.failing = true;
    EXPECT_EQ(pairing.PairByCode(offer.code, kPeer, kStart).outcome, PairOutcome::Failed);
    EXPECT_FALSE(pairing.paired());
    EXPECT_FALSE(pairing.Begin(kStart).has_value());
    random.failing = false;
    // The failed Begin voided the old offer and made none.
    EXPECT_EQ(pairing.PairByCode(offer.code, kPeer, kStart).outcome, PairOutcome::NoOffer);

    // Draws that are all thrown away count as a failure too.
    for (int i = 0; i < 16; ++i) random.ScriptDraw(0xFFFFFFFFu);
    EXPECT_FALSE(pairing.Begin(kStart).has_value());
}

TEST_F(PhonePairingTest, CodePairsOnceAndOnlyTheTokenHashIsKept) {
    const PairingOffer offer = BeginAt(kStart);
    const PairResult result = pairing.PairByCode(offer.code, kPeer, kStart + seconds(10));
    ASSERT_EQ(result.outcome, PairOutcome::Paired);
    EXPECT_TRUE(IsLowerHex(result.token, kTokenHexDigits)) << result.token;
    EXPECT_EQ(pairing.storedHash(), Sha256HexOf(result.token));
    EXPECT_TRUE(pairing.Accepts(result.token));

    // The offer is used up, its secret with it.
    EXPECT_EQ(pairing.PairByCode(offer.code, kPeer, kStart + seconds(11)).outcome, PairOutcome::NoOffer);
    EXPECT_EQ(pairing.PairBySecret(offer.secret, kStart + seconds(11)).outcome, PairOutcome::NoOffer);
    EXPECT_EQ(pairing.Current(kStart + seconds(11)).ended, OfferEnd::Paired);
    EXPECT_TRUE(pairing.Accepts(result.token));
}

TEST_F(PhonePairingTest, SecretPairsOnceAndANewPairingReplacesThePhone) {
    const PairResult first = pairing.PairByCode(BeginAt(kStart).code, kPeer, kStart);
    ASSERT_EQ(first.outcome, PairOutcome::Paired);

    const PairingOffer offer = BeginAt(kStart + minutes(1));
    EXPECT_EQ(pairing.PairBySecret(offer.secret.substr(1) + "0", kStart + minutes(1)).outcome,
              PairOutcome::WrongSecret);
    const PairResult second = pairing.PairBySecret(offer.secret, kStart + minutes(1));
    ASSERT_EQ(second.outcome, PairOutcome::Paired);
    EXPECT_NE(second.token, first.token);
    EXPECT_TRUE(pairing.Accepts(second.token));
    EXPECT_FALSE(pairing.Accepts(first.token));

    EXPECT_EQ(pairing.PairBySecret(offer.secret, kStart + minutes(1)).outcome, PairOutcome::NoOffer);
    EXPECT_EQ(pairing.PairByCode(offer.code, kPeer, kStart + minutes(1)).outcome, PairOutcome::NoOffer);
}

TEST_F(PhonePairingTest, BeginVoidsTheOfferBeforeIt) {
    const PairingOffer old = BeginAt(kStart);
    BeginAt(kStart + seconds(1));
    EXPECT_EQ(pairing.PairBySecret(old.secret, kStart + seconds(2)).outcome, PairOutcome::WrongSecret);
}

TEST_F(PhonePairingTest, OnlyThePresenterMakesAnOfferAndItLivesFiveMinutes) {
    // Nothing is on offer until the view asks, however often it is read.
    for (int i = 0; i < 3; ++i) {
        const OfferState state = pairing.Current(kStart + minutes(i));
        EXPECT_FALSE(state.offer.has_value());
        EXPECT_EQ(state.ended, OfferEnd::None);
    }
    EXPECT_EQ(pairing.PairByCode("123456", kPeer, kStart).outcome, PairOutcome::NoOffer);

    const PairingOffer offer = BeginAt(kStart);
    const OfferState live = pairing.Current(kStart + minutes(5) - milliseconds(1));
    ASSERT_TRUE(live.offer.has_value());
    EXPECT_EQ(live.offer->code, offer.code);
    EXPECT_EQ(live.offer->secret, offer.secret);
    EXPECT_EQ(live.expiresInSeconds, 1);
    EXPECT_EQ(pairing.Current(kStart + seconds(10)).expiresInSeconds, 290);

    EXPECT_EQ(pairing.PairByCode(offer.code, kPeer, kStart + minutes(5)).outcome, PairOutcome::NoOffer);
    EXPECT_EQ(pairing.PairBySecret(offer.secret, kStart + minutes(5)).outcome, PairOutcome::NoOffer);
    // Guesses with nothing on offer win nothing, and cost as much as a
    // wrong code: asking whether an offer is up is a guess.
    for (int i = 1; i < kWrongCodesBeforeLock; ++i) {
        EXPECT_EQ(pairing.PairByCode(offer.code, kStranger, kStart + minutes(6)).outcome, PairOutcome::NoOffer);
    }
    EXPECT_EQ(pairing.PairByCode(offer.code, kStranger, kStart + minutes(6)).outcome, PairOutcome::Locked);
    EXPECT_FALSE(pairing.paired());
    const OfferState expired = pairing.Current(kStart + minutes(6));
    EXPECT_FALSE(expired.offer.has_value());
    EXPECT_EQ(expired.ended, OfferEnd::Expired);

    const PairingOffer fresh = BeginAt(kStart + minutes(6));
    EXPECT_NE(fresh.secret, offer.secret);
    EXPECT_EQ(pairing.Current(kStart + minutes(6)).ended, OfferEnd::None);
    EXPECT_EQ(pairing.PairByCode(fresh.code, kPeer, kStart + minutes(7)).outcome, PairOutcome::Paired);
}

TEST_F(PhonePairingTest, AWithdrawnOfferTakesNoCodeAndNoSecret) {
    const PairingOffer offer = BeginAt(kStart);
    pairing.Withdraw(kStart + seconds(1));
    EXPECT_EQ(pairing.Current(kStart + seconds(1)).ended, OfferEnd::Withdrawn);
    EXPECT_EQ(pairing.PairByCode(offer.code, kPeer, kStart + seconds(2)).outcome, PairOutcome::NoOffer);
    EXPECT_EQ(pairing.PairBySecret(offer.secret, kStart + seconds(2)).outcome, PairOutcome::NoOffer);
    // A withdrawal with nothing on offer changes nothing.
    pairing.Withdraw(kStart + seconds(3));
    EXPECT_EQ(pairing.Current(kStart + seconds(3)).ended, OfferEnd::Withdrawn);
}

TEST_F(PhonePairingTest, FiveWrongCodesInARowLockCodesForAMinute) {
    const PairingOffer offer = BeginAt(kStart);
    for (int i = 1; i < kWrongCodesBeforeLock; ++i) {
        EXPECT_EQ(pairing.PairByCode(WrongCode(offer), kPeer, kStart).outcome, PairOutcome::WrongCode) << i;
    }
    const PairResult fifth = pairing.PairByCode(WrongCode(offer), kPeer, kStart);
    EXPECT_EQ(fifth.outcome, PairOutcome::Locked);
    EXPECT_EQ(fifth.retryAfterSeconds, 60);

    // Even the right code is refused meanwhile, with the seconds left rounded up.
    const struct {
        milliseconds after;
        int retryAfter;
    } whileLocked[] = {{milliseconds(0), 60}, {seconds(30), 30}, {milliseconds(59001), 1}, {milliseconds(59999), 1}};
    for (const auto& c : whileLocked) {
        const PairResult result = pairing.PairByCode(offer.code, kPeer, kStart + c.after);
        EXPECT_EQ(result.outcome, PairOutcome::Locked) << c.after.count();
        EXPECT_EQ(result.retryAfterSeconds, c.retryAfter) << c.after.count();
    }
    EXPECT_FALSE(pairing.paired());
    EXPECT_EQ(pairing.PairByCode(offer.code, kPeer, kStart + seconds(60)).outcome, PairOutcome::Paired);
}

TEST_F(PhonePairingTest, LockEndsWithAFreshCountAndAPairingResetsIt) {
    PairingOffer offer = BeginAt(kStart);
    for (int i = 0; i < kWrongCodesBeforeLock; ++i) pairing.PairByCode(WrongCode(offer), kPeer, kStart);
    // After the lock, four more wrong codes are not yet five in a row.
    for (int i = 1; i < kWrongCodesBeforeLock; ++i) {
        EXPECT_EQ(pairing.PairByCode(WrongCode(offer), kPeer, kStart + seconds(61)).outcome, PairOutcome::WrongCode);
    }
    ASSERT_EQ(pairing.PairByCode(offer.code, kPeer, kStart + seconds(61)).outcome, PairOutcome::Paired);

    offer = BeginAt(kStart + seconds(62));
    for (int i = 1; i < kWrongCodesBeforeLock; ++i) {
        EXPECT_EQ(pairing.PairByCode(WrongCode(offer), kPeer, kStart + seconds(62)).outcome, PairOutcome::WrongCode);
    }
}

TEST_F(PhonePairingTest, LockedCodesLeaveTheSecretWorking) {
    const PairingOffer offer = BeginAt(kStart);
    for (int i = 0; i < kWrongCodesBeforeLock; ++i) pairing.PairByCode(WrongCode(offer), kPeer, kStart);
    EXPECT_EQ(pairing.PairBySecret(offer.secret, kStart + seconds(1)).outcome, PairOutcome::Paired);
}

TEST_F(PhonePairingTest, AStrangersLockNeverRefusesAnotherPeersCode) {
    const PairingOffer offer = BeginAt(kStart);
    for (int i = 0; i < kWrongCodesBeforeLock + 1; ++i) pairing.PairByCode(WrongCode(offer), kStranger, kStart);
    EXPECT_EQ(pairing.PairByCode(offer.code, kStranger, kStart).outcome, PairOutcome::Locked);
    // Another peer's wrong codes start their own count.
    EXPECT_EQ(pairing.PairByCode(WrongCode(offer), kPeer, kStart).outcome, PairOutcome::WrongCode);
    EXPECT_EQ(pairing.PairByCode(offer.code, kPeer, kStart).outcome, PairOutcome::Paired);
}

// Guessers on many addresses, each staying under its lock: the short code
// meets at most its bound of guesses, then a long one takes its place at
// once; the offer and its QR secret live on, and so does every later code's
// length.
TEST_F(PhonePairingTest, TwentyWrongCodesInAllMakeTheCodesLongAndLeaveTheSecret) {
    const PairingOffer offer = BeginAt(kStart);
    ASSERT_EQ(offer.code.size(), kShortCodeDigits);
    for (int i = 0; i < kWrongCodesBeforeLongCodes; ++i) {
        const std::string peer = "10.0.0." + std::to_string(i / (kWrongCodesBeforeLock - 1));
        EXPECT_EQ(pairing.PairByCode(WrongCode(offer), peer, kStart).outcome, PairOutcome::WrongCode) << i;
        if (i + 1 < kWrongCodesBeforeLongCodes) {
            EXPECT_EQ(pairing.Current(kStart).offer->code, offer.code) << i;
        }
    }
    const OfferState state = pairing.Current(kStart);
    ASSERT_TRUE(state.offer.has_value()) << "the guessers ended the presenter's offer";
    EXPECT_TRUE(state.guessedAt);
    EXPECT_EQ(state.offer->secret, offer.secret);
    EXPECT_EQ(state.offer->code.size(), kLongCodeDigits);
    EXPECT_EQ(state.offer->code.find_first_not_of("0123456789"), std::string::npos) << state.offer->code;
    EXPECT_EQ(pairing.PairByCode(offer.code, kPeer, kStart).outcome, PairOutcome::WrongCode);
    EXPECT_EQ(pairing.PairBySecret(offer.secret, kStart).outcome, PairOutcome::Paired);

    // Later offers of this run are long from the start.
    const PairingOffer next = BeginAt(kStart + seconds(1));
    EXPECT_EQ(next.code.size(), kLongCodeDigits);
    EXPECT_EQ(pairing.PairByCode(next.code, kPeer, kStart + seconds(1)).outcome, PairOutcome::Paired);
}

// Wrong codes while nothing is on offer count towards the long codes too:
// a guesser who waits for an offer finds a long code.
TEST_F(PhonePairingTest, GuessesWithNothingOnOfferCountTowardsTheLongCodes) {
    for (int i = 0; i < kWrongCodesBeforeLongCodes; ++i) {
        const std::string peer = "10.0.1." + std::to_string(i);
        EXPECT_EQ(pairing.PairByCode("123456", peer, kStart).outcome, PairOutcome::NoOffer) << i;
    }
    EXPECT_EQ(BeginAt(kStart).code.size(), kLongCodeDigits);
}

// The table of peers is bounded; a stranger who floods it from many
// addresses pushes out the peers that are not locked, never a lock.
TEST_F(PhonePairingTest, FloodingThePeerTableNeverErasesALock) {
    PairingOffer offer = BeginAt(kStart);
    for (int i = 0; i < kWrongCodesBeforeLock; ++i) pairing.PairByCode(WrongCode(offer), kStranger, kStart);
    for (int peer = 0; peer < 3 * static_cast<int>(kPairingPeerLimit); ++peer) {
        pairing.PairByCode(WrongCode(offer), "10.1." + std::to_string(peer / 256) + "." + std::to_string(peer % 256),
                           kStart);
        EXPECT_LE(pairing.countedPeers(), kPairingPeerLimit);
    }
    const PairResult stranger = pairing.PairByCode(offer.code, kStranger, kStart + seconds(1));
    EXPECT_EQ(stranger.outcome, PairOutcome::Locked);
    EXPECT_EQ(stranger.retryAfterSeconds, 59);
}

TEST_F(PhonePairingTest, APeerTableFullOfLocksStillTakesTheRightCode) {
    PairingOffer offer = BeginAt(kStart);
    for (size_t peer = 0; peer < kPairingPeerLimit; ++peer) {
        for (int i = 0; i < kWrongCodesBeforeLock; ++i) {
            pairing.PairByCode(WrongCode(offer), "10.2.0." + std::to_string(peer), kStart);
        }
    }
    EXPECT_EQ(pairing.countedPeers(), kPairingPeerLimit);
    offer = BeginAt(kStart);
    EXPECT_EQ(pairing.PairByCode(WrongCode(offer), kPeer, kStart).outcome, PairOutcome::WrongCode);
    EXPECT_EQ(pairing.PairByCode(offer.code, kPeer, kStart).outcome, PairOutcome::Paired);
}

TEST_F(PhonePairingTest, OnlyTheTokenItselfIsAccepted) {
    const PairResult paired = pairing.PairByCode(BeginAt(kStart).code, kPeer, kStart);
    ASSERT_EQ(paired.outcome, PairOutcome::Paired);
    std::string upper = paired.token;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string refused[] = {
        "",
        pairing.storedHash(),              // what host.xml holds opens nothing
        pairing.storedHash().substr(0, 32),
        paired.token.substr(1),
        paired.token + "0",
        paired.token.substr(0, 31) + (paired.token[31] == '0' ? "1" : "0"),
        upper == paired.token ? std::string("x") : upper,
    };
    for (const std::string& token : refused) EXPECT_FALSE(pairing.Accepts(token)) << token;
    EXPECT_TRUE(pairing.Accepts(paired.token));
}

TEST_F(PhonePairingTest, UnpairRefusesTheTokenAtOnce) {
    const PairResult paired = pairing.PairByCode(BeginAt(kStart).code, kPeer, kStart);
    ASSERT_TRUE(pairing.Accepts(paired.token));
    pairing.Unpair();
    EXPECT_FALSE(pairing.Accepts(paired.token));
    EXPECT_FALSE(pairing.paired());
    EXPECT_EQ(pairing.storedHash(), "");
}

TEST_F(PhonePairingTest, SavedHashLetsThePhoneBackInAfterARestart) {
    const PairResult paired = pairing.PairByCode(BeginAt(kStart).code, kPeer, kStart);
    const std::string saved = pairing.storedHash();

    PhonePairing restarted{random.Source()};
    EXPECT_FALSE(restarted.Accepts(paired.token));
    ASSERT_TRUE(restarted.Restore(saved));
    EXPECT_TRUE(restarted.Accepts(paired.token));
    EXPECT_EQ(restarted.storedHash(), saved);

    std::string upper = saved;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string malformed[] = {"", saved.substr(1), saved + "0", upper, saved.substr(0, 63) + "g"};
    for (const std::string& hash : malformed) {
        EXPECT_FALSE(restarted.Restore(hash)) << hash;
        EXPECT_TRUE(restarted.Accepts(paired.token)) << hash;
    }
}

TEST_F(PhonePairingTest, ConcurrentGuessesWithTheRightCodePairOnce) {
    const PairingOffer offer = BeginAt(kStart);
    std::atomic<int> paired{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            const PairOutcome outcome = pairing.PairByCode(offer.code, kPeer, kStart).outcome;
            (outcome == PairOutcome::Paired ? paired : wrong).fetch_add(1);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(paired.load(), 1);
    EXPECT_EQ(wrong.load(), 3);
}

}  // namespace
}  // namespace telora
