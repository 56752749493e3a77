// The phone remote as its page and a stranger on the network meet it, one
// request at a time (the server's sockets are PhoneServerTest's): who is
// refused before any handset code runs, pairing, and a paired phone driving
// the host's core through its stream while no other handset holds the link.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <boost/asio.hpp>

#include <atomic>

#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/connection/HandsetSwitch.h"
#include "host/connection/PhoneLink.h"
#include "host/protocol/HostCore.h"
#include "common/OwnerOnlyObjects.h"
#include "common/PluginContract.h"
#include "host/web/PhoneRemote.h"
#include "host/web/SlidePictureRequests.h"
#include "tests/support/LinkMaker.h"
#include "tests/support/PhoneHttp.h"

namespace telora {
namespace {

constexpr char kLan[] = "192.168.1.20";
constexpr DWORD kWaitMs = 10000;

// The remote's clock: it moves only when a test moves it.
std::atomic<long long> clockSeconds{1000};
PairingClock::time_point TestNow() { return PairingClock::time_point(std::chrono::seconds(clockSeconds.load())); }

// The window side of the pointer as the remote sees it: whether a show
// runs, and what it was asked, in order ("move 0.25 0.6 16x9", "hide").
class RecordedPointer : public PhonePointer {
public:
    bool ShowRunning(std::uint32_t) const override { return showRunning.load(); }
    void MovePointer(double x, double y, SlideAspect aspect, std::uint32_t powerPointProcess) override {
        std::ostringstream call;
        call << "move " << x << " " << y << " " << aspect.width << "x" << aspect.height << " in " << powerPointProcess;
        Note(call.str());
    }
    void HidePointer() override { Note("hide"); }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    std::atomic<bool> showRunning{true};

private:
    void Note(std::string call) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(std::move(call));
    }
    std::mutex lock_;
    std::vector<std::string> calls_;
};

class PhoneRemoteOnCore : public ::testing::Test {
protected:
    PhoneRemoteOnCore() : remote_(Options()), link_(handsets_, core_, remote_.channel()) {
        remote_.SetLinkRequests(&link_);
        remote_.SetPointer(&pointer_);
        // Listening, so that the Host names carry the port the rules expect;
        // the requests below still come straight to the handler.
        port_ = std::to_string(remote_.Start(""));
    }
    ~PhoneRemoteOnCore() override {
        remote_.Stop();
        core_.EndLinkTraffic();
    }

    PhoneRemoteOptions Options() {
        PhoneRemoteOptions options;
        options.firstPort = 18700;
        options.lastPort = 18720;
        options.lanAddresses = [] { return std::vector<std::string>{kLan}; };
        options.files = [](const std::string& path) -> std::optional<PageFile> {
            if (path == "/index.html") return PageFile{"text/html", "<html>remote</html>"};
            if (path == "/pair.html") return PageFile{"text/html", "<html>pair</html>"};
            return std::nullopt;
        };
        options.saveTokenHash = [this](const std::string& hash) { savedHash_ = hash; };
        options.now = &TestNow;
        options.slidePictures = PictureNames();
        return options;
    }
    // Objects and a cache of this test's own: no plug-in of another test
    // meets them.
    static SlidePictureNames PictureNames() {
        const std::wstring id = std::to_wstring(::GetCurrentProcessId());
        wchar_t temp[MAX_PATH + 1] = {};
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
        return {L"TeloraTestSlides" + id, L"TeloraTestSlidesChanged" + id,
                std::wstring(temp, length) + L"TeloraPictureCache" + id};
    }

    // A request as the server hands it over, from this PC (loopback) or
    // from a phone on the network; the Host name is this PC's address (the
    // loopback one or the LAN one) with the server's port.
    PhoneResponse Ask(const std::string& method, const std::string& target, const std::string& body = {},
                      const std::string& from = "127.0.0.1", std::string host = {},
                      std::optional<std::string> origin = std::nullopt) {
        PhoneRequest request;
        request.method = method;
        request.target = target;
        // A phone on the network names the PC's address, whatever its own.
        request.host = host.empty() ? (from == "127.0.0.1" ? from : std::string(kLan)) + ":" + port_ : host;
        request.origin = origin;
        request.authorization = token_.empty() ? std::string() : "Bearer " + token_;
        request.viewKey = viewKey_;
        request.userAgent = userAgent_;
        request.remoteAddress = from;
        request.body = body;
        return remote_.Handle(request);
    }
    // The pairing view's state as JSON (an offer made first when asked).
    nlohmann::json ViewState(const char* target = "/api/pairing") {
        const PhoneResponse state = Ask(target == std::string("/api/pairing") ? "GET" : "POST", target);
        EXPECT_EQ(state.status, 200) << target << ": " << state.body;
        return nlohmann::json::parse(state.body, nullptr, false);
    }
    // The code of a new offer, as the view shows it.
    std::string OfferedCode() {
        const nlohmann::json state = ViewState("/api/pairing/offer");
        return state.contains("offer") && state["offer"].is_object() ? state["offer"].value("code", "") : "";
    }
    // Pairs by the code of a new offer, from the phone at that address; the
    // token is kept.
    void PairByCode(const std::string& from = kLan) {
        const std::string code = OfferedCode();
        ASSERT_EQ(code.size(), 6u);
        const PhoneResponse paired = Ask("POST", "/api/pair", "{\"code\":\"" + code + "\"}", from, std::string());
        ASSERT_EQ(paired.status, 200) << paired.body;
        const auto answer = nlohmann::json::parse(paired.body, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << paired.body;
        token_ = answer.value("token", "");
        ASSERT_EQ(token_.size(), 32u) << paired.body;
    }
    // The next frame of the stream, within the wait.
    static std::optional<std::string> Frame(PhoneEventStream& stream) {
        const ULONGLONG deadline = ::GetTickCount64() + kWaitMs;
        while (::GetTickCount64() < deadline && !stream.ended()) {
            if (auto frame = stream.Next(100)) return frame;
        }
        return std::nullopt;
    }
    // The next frame that tells of the show or the commands: not the
    // link's state, nor the slide pictures.
    static std::optional<std::string> MessageFrame(PhoneEventStream& stream) {
        for (;;) {
            auto frame = Frame(stream);
            if (!frame || (frame->rfind("event: state", 0) != 0 && frame->rfind("event: pictures", 0) != 0)) {
                return frame;
            }
        }
    }

    HandsetSwitch handsets_;
    HostCore core_{handsets_};
    RecordedPointer pointer_;
    PhoneRemote remote_;
    PhoneLink link_;
    std::string token_;
    std::string viewKey_ = remote_.viewKey();
    std::string userAgent_;
    std::string savedHash_;
    std::string port_;
};

TEST_F(PhoneRemoteOnCore, StrangersAreRefusedBeforeAnyHandsetCode) {
    const struct {
        const char* name;
        PhoneResponse response;
        int status;
    } cases[] = {
        {"another site's name", Ask("GET", "/", {}, kLan, "evil.example:" + port_), 400},
        {"another site's page", Ask("GET", "/", {}, kLan, std::string(), std::string("http://evil.example")), 403},
        {"the pairing view from the network", Ask("GET", "/pair", {}, kLan, std::string()), 403},
        {"the pairing view's page by its file's name", Ask("GET", "/pair.html", {}, kLan, std::string()), 403},
        {"the pairing view's page from a program on this PC that names the LAN",
         Ask("GET", "/pair.html", {}, "127.0.0.1", std::string(kLan) + ":" + port_), 403},
        {"the pairing state from the network", Ask("GET", "/api/pairing", {}, kLan, std::string()), 403},
        {"unpairing from the network", Ask("POST", "/api/unpair", {}, kLan, std::string()), 403},
        {"events without a token", Ask("GET", "/api/events", {}, kLan, std::string()), 401},
        {"a command without a token", Ask("POST", "/api/command", "CURRENTWINDOW:", kLan, std::string()),
         401},
        {"the pointer without a token", Ask("POST", "/api/pointer", R"({"x":0.5,"y":0.5})", kLan, std::string()),
         401},
        {"the page itself", Ask("GET", "/", {}, kLan, std::string()), 200},
        {"the pairing view on this PC", Ask("GET", "/pair"), 200},
    };
    for (const auto& c : cases) EXPECT_EQ(c.response.status, c.status) << c.name << ": " << c.response.body;
    EXPECT_FALSE(handsets_.held()) << "a stranger reached the link";
    EXPECT_TRUE(pointer_.Calls().empty()) << "a stranger reached the pointer";
}

TEST_F(PhoneRemoteOnCore, WrongCodesAreToldAndLockThePairing) {
    ASSERT_EQ(OfferedCode().size(), 6u);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const PhoneResponse answer = Ask("POST", "/api/pair", "{\"code\":\"1234567\"}", kLan, std::string());
        EXPECT_EQ(answer.status, attempt < 5 ? 401 : 429) << attempt << ": " << answer.body;
    }
    EXPECT_NE(Ask("POST", "/api/pair", "{\"code\":\"000000\"}", kLan, std::string()).body.find("locked"),
              std::string::npos);
    EXPECT_EQ(Ask("POST", "/api/pair", "not json", kLan, std::string()).status, 400);
}

TEST_F(PhoneRemoteOnCore, APairedPhoneDrivesTheCoreAndIsToldWhatItMayNotSend) {
    PairByCode();
    EXPECT_EQ(savedHash_.size(), 64u) << "the token's hash is kept for a restart";
    const PhoneResponse events = Ask("GET", "/api/events", {}, kLan, std::string());
    ASSERT_TRUE(events.stream);
    PhoneEventStream& stream = *events.stream;
    EXPECT_EQ(Frame(stream), std::optional<std::string>("event: state\ndata: {\"busy\":null,\"linked\":true}\n\n"));
    EXPECT_TRUE(remote_.linked());
    EXPECT_NE(Ask("GET", "/api/pairing").body.find("\"handset\":\"phone\""), std::string::npos);

    EXPECT_EQ(Ask("POST", "/api/command", "currentwindow:pp11frameclass", kLan, std::string()).status, 204);
    EXPECT_EQ(MessageFrame(stream),
              std::optional<std::string>("event: text\ndata: {\"text\":\"CURRENTWINDOW:FALSE\"}\n\n"));

    const PhoneResponse refused = Ask("POST", "/api/command", "OS:0X27", kLan, std::string());
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(MessageFrame(stream),
              std::optional<std::string>("event: refused\ndata: {\"reason\":\"not-allowed\",\"text\":\"OS:0X27\"}\n\n"));
    EXPECT_EQ(remote_.refusals(), 1u);
    // Longer than a handset message: refused before the rules, told and counted all the same.
    EXPECT_EQ(Ask("POST", "/api/command", "CURRENTWINDOW:" + std::string(1020, 'X'), kLan, std::string()).status, 403);
    const std::optional<std::string> told = MessageFrame(stream);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->rfind("event: refused\n", 0), 0u) << *told;
    EXPECT_NE(told->find("\"reason\":\"too-long\""), std::string::npos) << *told;
    EXPECT_EQ(remote_.refusals(), 2u);

    // Unpairing ends the phone's stream at once, and its token with it.
    EXPECT_EQ(Ask("POST", "/api/unpair").status, 200);
    EXPECT_TRUE(stream.ended());
    EXPECT_FALSE(handsets_.held()) << "the link outlived the unpairing";
    EXPECT_EQ(Ask("POST", "/api/command", "CURRENTWINDOW:", kLan, std::string()).status, 401);
    EXPECT_EQ(savedHash_, "");
}

// Only the phone that holds the link points, only while a show runs, and
// its pointer goes with its stream: a page that is gone, or an unpaired
// phone, leaves no dot on the screen.
TEST_F(PhoneRemoteOnCore, ThePointerFollowsTheLinkedPhoneWhileAShowRunsAndGoesWithItsStream) {
    PairByCode();
    const auto point = [&](const std::string& body) { return Ask("POST", "/api/pointer", body, kLan); };
    const PhoneResponse unlinked = point(R"({"x":0.5,"y":0.5})");
    EXPECT_EQ(unlinked.status, 409);
    EXPECT_EQ(unlinked.body, R"({"error":"not-linked"})");

    PhoneResponse events = Ask("GET", "/api/events", {}, kLan);
    ASSERT_TRUE(events.stream);
    remote_.SetSlideAspect({16, 9});
    EXPECT_EQ(point(R"({"x":0.25,"y":0.6})").status, 204);
    EXPECT_EQ(point(R"({"hide":true})").status, 204);
    const PhoneResponse bad = point(R"({"x":1.5,"y":0.6})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, R"({"error":"bad-request"})");
    EXPECT_EQ(Ask("GET", "/api/pointer", {}, kLan).status, 404);
    pointer_.showRunning = false;
    const PhoneResponse noShow = point(R"({"x":0.5,"y":0.5})");
    EXPECT_EQ(noShow.status, 409);
    EXPECT_EQ(noShow.body, R"({"error":"no-show"})");
    EXPECT_EQ(pointer_.Calls(), (std::vector<std::string>{"move 0.25 0.6 16x9 in 0", "hide"}));

    pointer_.showRunning = true;
    remote_.SetSlideAspect({});
    EXPECT_EQ(point(R"({"x":1,"y":0})").status, 204);
    // As the server's worker does when the page has gone.
    events.stream->End();
    EXPECT_EQ(pointer_.Calls(),
              (std::vector<std::string>{"move 0.25 0.6 16x9 in 0", "hide", "move 1 0 0x0 in 0", "hide"}));

    events = Ask("GET", "/api/events", {}, kLan);
    ASSERT_TRUE(events.stream);
    EXPECT_EQ(point(R"({"x":0.5,"y":0.5})").status, 204);
    EXPECT_EQ(Ask("POST", "/api/unpair").status, 200);
    EXPECT_EQ(pointer_.Calls().back(), "hide") << "the unpaired phone's pointer stayed";
    EXPECT_EQ(point(R"({"x":0.5,"y":0.5})").status, 401);
}

// A phone that stops reading: its stream fills up and ends, and the host's
// sending thread that overflowed it goes on (it must not wait for the link's
// end, which waits for the host's threads).
TEST_F(PhoneRemoteOnCore, AStreamThatOverflowsEndsWithoutHoldingTheHostsSender) {
    PairByCode();
    const PhoneResponse events = Ask("GET", "/api/events", {}, kLan);
    ASSERT_TRUE(events.stream);
    for (size_t i = 0; i <= PhoneEventStream::kQueueLimit; ++i) remote_.channel().SendText(L"FILEPATH:END", 12);
    EXPECT_TRUE(events.stream->ended());
    // The server's worker tells the owner once it stops writing.
    events.stream->End();
    EXPECT_FALSE(handsets_.held()) << "the link outlived its stream";
}

TEST_F(PhoneRemoteOnCore, WhileAnotherHandsetHoldsTheLinkThePhoneIsToldSo) {
    PairByCode();
    HandsetSwitch& handsets = handsets_;
    PhoneChannel serialStandIn;
    ASSERT_TRUE(handsets.Claim(serialStandIn));
    const PhoneResponse events = Ask("GET", "/api/events", {}, kLan, std::string());
    ASSERT_TRUE(events.stream);
    EXPECT_EQ(Frame(*events.stream),
              std::optional<std::string>("event: state\ndata: {\"busy\":\"serial\",\"linked\":false}\n\n"));
    EXPECT_EQ(Ask("POST", "/api/command", "CURRENTWINDOW:", kLan, std::string()).status, 409);
    EXPECT_NE(Ask("GET", "/api/pairing").body.find("\"handset\":\"serial\""), std::string::npos);
    handsets.Release(serialStandIn);
    EXPECT_NE(Ask("GET", "/api/pairing").body.find("\"handset\":\"none\""), std::string::npos);
}

// Listing the network adapters takes milliseconds, which a tap must not
// wait for: the addresses are listed again only for a Host name that is not
// among those listed last, so a PC that joined another network answers its
// new address at once.
TEST(PhoneRemoteHosts, TheAdaptersAreListedAgainOnlyForANameNotListedBefore) {
    std::mutex lock;
    std::vector<std::string> lan{"192.168.1.20"};
    int listings = 0;
    PhoneRemoteOptions options;
    options.firstPort = 18721;
    options.lastPort = 18740;
    options.lanAddresses = [&] {
        std::lock_guard<std::mutex> hold(lock);
        ++listings;
        return lan;
    };
    options.files = [](const std::string&) -> std::optional<PageFile> { return PageFile{"text/html", "<html/>"}; };
    PhoneRemote remote(options);
    const std::string port = std::to_string(remote.Start(""));
    ASSERT_NE(port, "0");
    const auto statusFor = [&](const std::string& name) {
        PhoneRequest request;
        request.method = "GET";
        request.target = "/";
        request.host = name + ":" + port;
        request.remoteAddress = "192.168.1.23";
        return remote.Handle(request).status;
    };
    const auto listed = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return listings;
    };

    EXPECT_EQ(statusFor("192.168.1.20"), 200);
    const int first = listed();
    for (const char* name : {"192.168.1.20", "192.168.1.20", "127.0.0.1", "localhost"}) {
        EXPECT_EQ(statusFor(name), 200) << name;
    }
    EXPECT_EQ(listed(), first) << "a request waited for the adapters' listing";

    {
        std::lock_guard<std::mutex> hold(lock);
        lan = {"10.0.0.5"};
    }
    EXPECT_EQ(statusFor("10.0.0.5"), 200) << "the PC's new address was refused";
    EXPECT_EQ(statusFor("10.0.0.6"), 400);
    EXPECT_EQ(statusFor("evil.example"), 400);
    remote.Stop();
}

// Pairing as a stranger on the Wi-Fi meets it: what the presenter does in
// the pairing view on this PC, and what another device or another user of
// the PC cannot do.
class PhonePairingAgainstStrangers : public PhoneRemoteOnCore {
protected:
    static constexpr char kPresenter[] = "192.168.1.23";
    static constexpr char kStranger[] = "192.168.1.66";

    PhoneResponse TryCode(const std::string& code, const std::string& from) {
        return Ask("POST", "/api/pair", "{\"code\":\"" + code + "\"}", from, std::string());
    }
    static std::string WrongCodeFor(const std::string& code) { return code == "000000" ? "000001" : "000000"; }
};

TEST_F(PhonePairingAgainstStrangers, AStrangersWrongCodesLockOnlyTheStranger) {
    const std::string code = OfferedCode();
    ASSERT_EQ(code.size(), 6u);
    for (int attempt = 1; attempt <= 6; ++attempt) {
        const PhoneResponse answer = TryCode(WrongCodeFor(code), kStranger);
        EXPECT_EQ(answer.status, attempt < 5 ? 401 : 429) << attempt << ": " << answer.body;
        if (attempt >= 5) {
            EXPECT_NE(answer.body.find("\"retryAfter\":60"), std::string::npos) << answer.body;
        }
    }
    // The stranger's right guess now would be refused too; the presenter's is not.
    EXPECT_EQ(TryCode(code, kPresenter).status, 200);
    EXPECT_EQ(remote_.pairedPhone().value_or(PairedPhone{}).address, kPresenter);
}

TEST_F(PhonePairingAgainstStrangers, ReadingTheStateMakesNoOfferAndAnOfferEndsWithItsPairing) {
    // No view asked: there is nothing to guess.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ViewState()["offer"].is_null()) << i;

    PairByCode(kPresenter);
    const nlohmann::json after = ViewState();
    EXPECT_TRUE(after["offer"].is_null()) << after.dump();
    EXPECT_EQ(after["offerEnded"], "paired");

    // "New code", then the view closes.
    ASSERT_TRUE(ViewState("/api/pairing/offer")["offer"].is_object());
    EXPECT_EQ(ViewState()["offer"]["expiresIn"], 300);
    const nlohmann::json withdrawn = ViewState("/api/pairing/withdraw");
    EXPECT_TRUE(withdrawn["offer"].is_null());
    EXPECT_EQ(withdrawn["offerEnded"], "withdrawn");

    // Left open, an offer ends with its five minutes.
    ASSERT_TRUE(ViewState("/api/pairing/offer")["offer"].is_object());
    clockSeconds += 299;
    EXPECT_EQ(ViewState()["offer"]["expiresIn"], 1);
    clockSeconds += 1;
    EXPECT_EQ(ViewState()["offerEnded"], "expired");
}

// A stranger who asks with a code or a secret learns nothing of whether the
// presenter has the view open: the answer is a wrong guess's either way.
TEST_F(PhonePairingAgainstStrangers, NothingOnOfferIsToldAsAWrongGuess) {
    const PhoneResponse codeBefore = TryCode("123456", "127.0.3.1");
    const PhoneResponse secretBefore =
        Ask("POST", "/api/pair", "{\"secret\":\"" + std::string(32, 'a') + "\"}", "127.0.3.1", std::string());
    const std::string code = OfferedCode();
    ASSERT_EQ(code.size(), 6u);
    const PhoneResponse codeDuring = TryCode(WrongCodeFor(code), "127.0.3.2");
    const PhoneResponse secretDuring =
        Ask("POST", "/api/pair", "{\"secret\":\"" + std::string(32, 'a') + "\"}", "127.0.3.2", std::string());
    EXPECT_EQ(codeBefore.status, codeDuring.status);
    EXPECT_EQ(codeBefore.body, codeDuring.body);
    EXPECT_EQ(secretBefore.status, secretDuring.status);
    EXPECT_EQ(secretBefore.body, secretDuring.body);
}

// Strangers on eight addresses guess codes round after round, each address
// as fast as its lock lets it: the presenter, who reads the code from the
// view, still pairs by it every time, and a QR link scanned before the
// guessing still pairs too.
TEST_F(PhonePairingAgainstStrangers, StrangersGuessingFromEightAddressesNeverStopThePresentersPairing) {
    constexpr int kRounds = 6;
    constexpr int kStrangers = 8;
    int byCode = 0;
    int bySecret = 0;
    int guesses = 0;
    const auto guessFromEveryStranger = [&] {
        for (int stranger = 0; stranger < kStrangers; ++stranger) {
            const std::string from = "127.0.2." + std::to_string(stranger + 1);
            // Until locked: five each, forty a round.
            for (int i = 0; i < kWrongCodesBeforeLock; ++i, ++guesses) {
                const int status = TryCode(std::to_string(100000 + guesses), from).status;
                EXPECT_TRUE(status == 401 || status == 429) << status;
            }
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const nlohmann::json offered = ViewState("/api/pairing/offer");
        ASSERT_TRUE(offered["offer"].is_object()) << offered.dump();
        const std::string secret = offered["offer"].value("secret", "");
        guessFromEveryStranger();
        const nlohmann::json state = ViewState();
        ASSERT_TRUE(state["offer"].is_object()) << "the strangers ended the offer: " << state.dump();
        if (round % 2 == 0) {
            const std::string code = state["offer"].value("code", "");
            if (TryCode(code, kPresenter).status == 200) ++byCode;
        } else {
            const PhoneResponse paired =
                Ask("POST", "/api/pair", "{\"secret\":\"" + secret + "\"}", kPresenter, std::string());
            if (paired.status == 200) ++bySecret;
        }
        // The strangers' locks run out before the next round.
        clockSeconds += 61;
    }
    EXPECT_EQ(byCode, kRounds / 2) << "pairings by code while " << guesses << " wrong codes came in";
    EXPECT_EQ(bySecret, kRounds / 2) << "pairings by QR while " << guesses << " wrong codes came in";
    EXPECT_TRUE(ViewState()["guessedAt"].get<bool>());
}

TEST_F(PhonePairingAgainstStrangers, TheViewAnswersOnlyThisPcsBrowserWithTheKey) {
    ASSERT_EQ(remote_.viewKey().size(), 32u);
    const struct {
        const char* method;
        const char* target;
    } views[] = {{"GET", "/api/pairing"},
                 {"POST", "/api/pairing/offer"},
                 {"POST", "/api/pairing/withdraw"},
                 {"POST", "/api/unpair"}};
    std::string wrongKey = remote_.viewKey();
    wrongKey[0] = wrongKey[0] == 'a' ? 'b' : 'a';
    for (const auto& view : views) {
        SCOPED_TRACE(view.target);
        // Another user of this PC: loopback, without the key or with a wrong one.
        for (const std::string& key : {std::string(), wrongKey, remote_.viewKey() + "0", std::string("k")}) {
            viewKey_ = key;
            const PhoneResponse refused = Ask(view.method, view.target);
            EXPECT_EQ(refused.status, 403) << key;
            EXPECT_NE(refused.body.find("view-key"), std::string::npos) << refused.body;
        }
        // The key does not open the view to the network, nor under a LAN name.
        viewKey_ = remote_.viewKey();
        EXPECT_EQ(Ask(view.method, view.target, {}, kLan, std::string()).status, 403);
        EXPECT_EQ(Ask(view.method, view.target, {}, "127.0.0.1", std::string(kLan) + ":" + port_).status, 403);
        EXPECT_EQ(Ask(view.method, view.target).status, 200);
    }
}

// The token reaches Telora in the Authorization header of the page's own
// origin; a cookie (which the phone's browser sends to any port of the PC)
// opens nothing, and the page drops the one of the old scheme.
TEST_F(PhonePairingAgainstStrangers, TheTokenCountsOnlyInTheAuthorizationHeader) {
    PairByCode();
    const int port = std::stoi(port_);
    using tests::FetchFromPhone;
    namespace http = tests::phone_http;
    EXPECT_EQ(FetchFromPhone(port, http::verb::post, "/api/command", "PP11FRAMECLASS:0X27",
                             {{"Cookie", "telora=" + token_}}).result_int(), 401u);
    EXPECT_EQ(FetchFromPhone(port, http::verb::post, "/api/command", "PP11FRAMECLASS:0X27",
                             {{"Authorization", "Basic " + token_}}).result_int(), 401u);
    // Right token, but not linked yet: past the token check.
    EXPECT_EQ(FetchFromPhone(port, http::verb::post, "/api/command", "PP11FRAMECLASS:0X27",
                             tests::BearerHeader(token_)).result_int(), 409u);

    const auto page = FetchFromPhone(port, http::verb::get, "/");
    EXPECT_EQ(page.result_int(), 200u);
    EXPECT_EQ(std::string(page[http::field::set_cookie]), "telora=; Max-Age=0; Path=/");
    for (const auto& answer : {page, FetchFromPhone(port, http::verb::get, "/api/events")}) {
        EXPECT_NE(std::string(answer["Content-Security-Policy"]).find("frame-ancestors 'none'"), std::string::npos);
        EXPECT_EQ(std::string(answer["X-Frame-Options"]), "DENY");
    }
}

TEST_F(PhonePairingAgainstStrangers, ANewPairingNamesItsPhone) {
    EXPECT_TRUE(ViewState()["phone"].is_null());
    userAgent_ = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/126.0.0.0 Mobile Safari/537.36";
    PairByCode(kPresenter);
    EXPECT_EQ(ViewState()["phone"], (nlohmann::json{{"address", kPresenter}, {"browser", "Chrome on Android"}}));

    // A stranger's pairing replaces the presenter's phone: the view says whose.
    userAgent_ = "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                 "Version/17.5 Mobile/15E148 Safari/604.1";
    PairByCode(kStranger);
    const nlohmann::json state = ViewState();
    EXPECT_EQ(state["phone"], (nlohmann::json{{"address", kStranger}, {"browser", "Safari on iPhone"}}));
    ASSERT_TRUE(remote_.pairedPhone());
    EXPECT_EQ(remote_.pairedPhone()->browser, "Safari on iPhone");

    EXPECT_EQ(Ask("POST", "/api/unpair").status, 200);
    EXPECT_TRUE(ViewState()["phone"].is_null());
    EXPECT_FALSE(remote_.pairedPhone());
}

// After a restart the phone is known by its token alone; its stream names it
// again, and so does a stream from a new address (the Wi-Fi gave it another).
TEST_F(PhonePairingAgainstStrangers, ThePhonesStreamNamesItAgain) {
    PairByCode(kPresenter);
    EXPECT_EQ(ViewState()["phone"]["browser"], "Browser");
    userAgent_ = "Mozilla/5.0 (Android 14; Mobile; rv:127.0) Gecko/127.0 Firefox/127.0";
    const PhoneResponse events = Ask("GET", "/api/events", {}, "192.168.1.24");
    ASSERT_TRUE(events.stream);
    EXPECT_EQ(ViewState()["phone"], (nlohmann::json{{"address", "192.168.1.24"}, {"browser", "Firefox on Android"}}));
    events.stream->End();
}

TEST_F(PhonePairingAgainstStrangers, TheStateTellsTheAddressesTheNetworkAndTheLastContact) {
    nlohmann::json state = ViewState();
    EXPECT_EQ(state["address"], "http://" + std::string(kLan) + ":" + port_ + "/");
    EXPECT_EQ(state["addresses"], nlohmann::json::array({state["address"]}));
    EXPECT_EQ(state["port"], std::stoi(port_));
    EXPECT_EQ(state["network"], (nlohmann::json{{"category", nullptr}, {"firewallRule", nullptr}}));
    // Only this PC asked so far.
    EXPECT_TRUE(state["lastContact"].is_null());
    Ask("GET", "/", {}, kStranger, std::string(kLan) + ":" + port_);
    clockSeconds += 7;
    EXPECT_EQ(ViewState()["lastContact"], 7);
}

// The phone's stream as it links and unlinks while other requests come at
// the worst moment: the connection side is the real one, behind a gate that
// lets a second request run at a chosen step.
class PhoneRemoteStreams : public PhoneRemoteOnCore {
protected:
    // How long a request running alongside is given to slip in at the
    // chosen step. The remote must come out whole whether it does or waits
    // (then it runs after the step): this only gives the old faults their
    // moment.
    static constexpr DWORD kSlipInMs = 500;

    // Forwards to the real link, running a hook once before the next call.
    class GatedLink : public PhoneLinkRequests {
    public:
        explicit GatedLink(PhoneLinkRequests& inner) : inner_(inner) {}
        bool LinkPhone() override {
            if (auto hook = std::exchange(beforeLink, nullptr)) hook();
            return inner_.LinkPhone();
        }
        void UnlinkPhone() override {
            if (auto hook = std::exchange(beforeUnlink, nullptr)) hook();
            inner_.UnlinkPhone();
        }
        bool SerialHandsetLinked() const override { return inner_.SerialHandsetLinked(); }
        std::function<void()> beforeLink;
        std::function<void()> beforeUnlink;

    private:
        PhoneLinkRequests& inner_;
    };

    // A request on a thread of its own, as another connection's worker runs it.
    class Alongside {
    public:
        ~Alongside() { Join(); }
        void Start(std::function<PhoneResponse()> request) {
            thread_ = std::thread([this, request] {
                response = request();
                ::SetEvent(done_.get());
            });
            ::WaitForSingleObject(done_.get(), kSlipInMs);
        }
        void Join() {
            if (thread_.joinable()) thread_.join();
        }
        PhoneResponse response;

    private:
        std::thread thread_;
        UniqueHandle done_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    };

    PhoneRemoteStreams() { remote_.SetLinkRequests(&gate_); }

    PhoneResponse OpenEvents() { return Ask("GET", "/api/events", {}, kLan, std::string()); }

    GatedLink gate_{link_};
};

TEST_F(PhoneRemoteStreams, OfTwoStreamsOpenedAtOnceTheLaterCarriesTheEvents) {
    PairByCode();
    Alongside second;
    gate_.beforeLink = [&] { second.Start([this] { return OpenEvents(); }); };
    const PhoneResponse first = OpenEvents();
    second.Join();
    ASSERT_TRUE(first.stream);
    ASSERT_TRUE(second.response.stream);
    EXPECT_TRUE(first.stream->ended()) << "two streams of one phone stayed open";
    EXPECT_TRUE(handsets_.held());
    remote_.channel().SendText(L"CURRENTWINDOW:TRUE", 18);
    EXPECT_EQ(MessageFrame(*second.response.stream),
              std::optional<std::string>("event: text\ndata: {\"text\":\"CURRENTWINDOW:TRUE\"}\n\n"))
        << "the open stream hears nothing";
}

// The old page's stream ends (its connection closed) while the reloaded page
// opens a new one: the old one's end must not take the new one's link.
TEST_F(PhoneRemoteStreams, TheOldStreamsEndLeavesTheNewStreamItsLink) {
    PairByCode();
    const PhoneResponse old = OpenEvents();
    ASSERT_TRUE(old.stream);
    ASSERT_TRUE(handsets_.held());
    Alongside reloaded;
    gate_.beforeUnlink = [&] { reloaded.Start([this] { return OpenEvents(); }); };
    // As the server's worker does when the page has gone.
    old.stream->End();
    reloaded.Join();
    ASSERT_TRUE(reloaded.response.stream);
    EXPECT_FALSE(reloaded.response.stream->ended());
    EXPECT_TRUE(handsets_.held()) << "the old stream's end took the new stream's link";
    EXPECT_TRUE(remote_.linked());
    // The command reader runs for the new stream.
    EXPECT_EQ(Ask("POST", "/api/command", "currentwindow:pp11frameclass", kLan, std::string()).status, 204);
    EXPECT_EQ(MessageFrame(*reloaded.response.stream),
              std::optional<std::string>("event: text\ndata: {\"text\":\"CURRENTWINDOW:FALSE\"}\n\n"));
}

// The presenter unpairs after the phone's token was accepted and before its
// stream holds the link: the unpaired phone must not stay linked.
TEST_F(PhoneRemoteStreams, AnUnpairingWhileTheStreamOpensLeavesNothingLinked) {
    PairByCode();
    Alongside unpair;
    gate_.beforeLink = [&] { unpair.Start([this] { return Ask("POST", "/api/unpair"); }); };
    const PhoneResponse events = OpenEvents();
    unpair.Join();
    EXPECT_EQ(unpair.response.status, 200);
    EXPECT_TRUE(!events.stream || events.stream->ended()) << "the unpaired phone's stream stayed open";
    EXPECT_FALSE(remote_.linked());
    EXPECT_FALSE(handsets_.held()) << "the unpaired phone holds the link";
}

// A phone that stops reading while the host keeps sending: its stream's
// queue overflows while the server's write waits on a window at zero. The
// stream must end and the link be free without anyone ending it by hand.
TEST_F(PhoneRemoteStreams, AStreamThatOverflowsOnAPhoneThatReadsNothingFreesTheLink) {
    PairByCode();
    namespace net = boost::asio;
    net::io_context io;
    net::ip::tcp::socket phone(io);
    phone.open(net::ip::tcp::v4());
    phone.set_option(net::socket_base::receive_buffer_size(4096));
    boost::system::error_code error;
    phone.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port_))}, error);
    ASSERT_FALSE(error) << error.message();
    ::setsockopt(phone.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kWaitMs),
                 sizeof kWaitMs);
    net::write(phone, net::buffer("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + port_ + "\r\nAuthorization: Bearer " + token_ +
                                  "\r\n\r\n"));
    std::string seen;
    char chunk[512];
    while (seen.find("\"linked\":true") == std::string::npos) {
        const size_t got = phone.read_some(net::buffer(chunk), error);
        ASSERT_FALSE(error) << seen;
        seen.append(chunk, got);
    }
    // From here on the phone reads nothing. The host sends at a pace its
    // stream keeps up with until what it sent is past what the sockets
    // buffer (a few MB on loopback), so that the server's write waits on the
    // phone's window, then as fast as it can, past the queue's limit.
    const std::wstring text = L"CURRENTWINDOW:" + std::wstring(64 * 1024, L'x');
    for (int i = 0; i < 160; ++i) {
        remote_.channel().SendText(text.c_str(), static_cast<int>(text.size()));
        ::Sleep(1);
    }
    for (int i = 0; i < 4000 && handsets_.held(); ++i) {
        remote_.channel().SendText(text.c_str(), static_cast<int>(text.size()));
    }
    EXPECT_EQ(::WaitForSingleObject(handsets_.freeEvent(), kWaitMs), WAIT_OBJECT_0)
        << "the overflowed stream kept the link";
    EXPECT_FALSE(remote_.linked());
}

// The slide pictures as the plug-in leaves them (its manifest, its change
// event, the files in the cache) and the phone asks for them.
class PhoneRemotePictures : public PhoneRemoteOnCore {
protected:
    static constexpr char kSetKey[] = "0123456789abcdef";

    PhoneRemotePictures() {
        const SlidePictureNames names = PictureNames();
        root_ = names.cacheRoot;
        folder_ = root_ + L"\\" + std::wstring(kSetKey, kSetKey + 16);
        ::CreateDirectoryW(root_.c_str(), nullptr);
        ::CreateDirectoryW(folder_.c_str(), nullptr);
        // Made as the plug-in makes them: this user's alone.
        mapping_ = CreateOwnerOnlyMapping(names.manifest.c_str(), static_cast<DWORD>(kSlidePicturesBytes));
        if (mapping_) view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, kSlidePicturesBytes));
        changed_ = CreateOwnerOnlyEvent(names.changed.c_str(), false, false);
    }
    ~PhoneRemotePictures() override {
        for (const std::wstring& file : files_) ::DeleteFileW(file.c_str());
        ::RemoveDirectoryW(folder_.c_str());
        ::RemoveDirectoryW(root_.c_str());
    }

    // A picture file of the set; its version.
    std::uint32_t WritePicture(const std::wstring& folder, int slide, const std::string& bytes) {
        const std::wstring path = folder + L"\\" + std::to_wstring(slide) + L".png";
        UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        EXPECT_TRUE(file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        files_.push_back(path);
        return PictureVersion(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    // The manifest as the plug-in writes it, then its change told; process:
    // the followed PowerPoint's, order: a running custom show's slides.
    void WriteManifest(std::uint32_t count, const std::wstring& folder, const std::vector<std::uint32_t>& versions,
                       std::uint32_t process = 0, const std::vector<std::uint16_t>& order = {}) {
        ASSERT_TRUE(view_ && changed_);
        auto* manifest = static_cast<SlidePictureManifest*>(view_.get());
        ++manifest->change;
        manifest->slideCount = count;
        wcscpy_s(manifest->deckPath, L"C:\\talks\\Talk.pptx");
        wcscpy_s(manifest->folder, folder.c_str());
        std::fill(std::begin(manifest->versions), std::end(manifest->versions), 0u);
        std::copy(versions.begin(), versions.end(), manifest->versions);
        manifest->powerPointProcess = process;
        manifest->showLength = static_cast<std::uint32_t>(order.size());
        std::copy(order.begin(), order.end(), manifest->showOrder);
        ++manifest->change;
        ::SetEvent(changed_.get());
    }
    static std::string PicturesFrame(const std::vector<std::string>& versions, const std::string& order = {}) {
        std::string json = "{\"count\":" + std::to_string(versions.size()) + ",\"versions\":[";
        for (size_t i = 0; i < versions.size(); ++i) json += (i ? ",\"" : "\"") + versions[i] + "\"";
        json += "]";
        if (!order.empty()) json += ",\"order\":[" + order + "]";
        return "event: pictures\ndata: " + json + "}\n\n";
    }
    // Reads the stream until the frame comes; false when it did not.
    static bool PumpUntilFrame(PhoneEventStream& stream, const std::string& expected) {
        while (const auto frame = Frame(stream)) {
            if (*frame == expected) return true;
        }
        return false;
    }
    PhoneResponse Get(const std::string& target) { return Ask("GET", target, {}, kLan, std::string()); }
    static std::string Header(const PhoneResponse& response, const std::string& name) {
        for (const auto& header : response.headers) {
            if (header.first == name) return header.second;
        }
        return {};
    }

    std::wstring root_;
    std::wstring folder_;
    UniqueHandle mapping_;
    UniqueView view_;
    UniqueHandle changed_;
    std::vector<std::wstring> files_;
};

TEST_F(PhoneRemotePictures, TheLinkedPhoneHearsWhatIsReadyAndGetsEachPictureByItsVersion) {
    // A tiny PNG's header is enough for the host; the page draws the rest.
    const std::string first = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x80\0\0\x01\xe0", 24) + "one";
    const std::string second = first + "two";
    const std::uint32_t v1 = WritePicture(folder_, 1, first);
    const std::uint32_t v2 = WritePicture(folder_, 2, second);
    WriteManifest(3, folder_, {v1, v2, 0});

    PairByCode();
    EXPECT_EQ(Get("/api/slides/1?v=" + PictureVersionText(v1)).status, 409) << "a phone that follows no show";
    const PhoneResponse events = Get("/api/events");
    ASSERT_TRUE(events.stream);
    PhoneEventStream& stream = *events.stream;
    ASSERT_TRUE(Frame(stream));  // the state
    // Told at once (the stream may open while the watch reads the change:
    // it hears the change once more then).
    EXPECT_TRUE(PumpUntilFrame(stream, PicturesFrame({PictureVersionText(v1), PictureVersionText(v2), ""})));

    const PhoneResponse picture = Get("/api/slides/2?v=" + PictureVersionText(v2));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, second);
    EXPECT_EQ(picture.contentType, "image/png");
    EXPECT_EQ(Header(picture, "Cache-Control"), "private, max-age=31536000, immutable");
    EXPECT_EQ(Header(picture, "ETag"), "\"" + PictureVersionText(v2) + "\"");
    // The pointer maps onto the slide as its pictures show it.
    EXPECT_EQ(remote_.slideAspect().width, 640);
    EXPECT_EQ(remote_.slideAspect().height, 480);

    // The third is exported: the phone hears of it.
    const std::uint32_t v3 = WritePicture(folder_, 3, first + "three");
    WriteManifest(3, folder_, {v1, v2, v3});
    EXPECT_TRUE(PumpUntilFrame(stream, PicturesFrame({PictureVersionText(v1), PictureVersionText(v2), PictureVersionText(v3)})));

    const std::string v1Text = PictureVersionText(v1);
    const struct {
        const char* target;
        int status;
    } refused[] = {
        {"/api/slides/4?v=", 404},                    // no such slide
        {"/api/slides/1?v=00000000", 404},            // not its version
        {"/api/slides/2?v=VERSION", 404},             // the first's version on another slide
        {"/api/slides/01?v=VERSION", 404},            // another spelling of the first
        {"/api/slides/1?v=VERSION&x=1", 404},         // nor another address
        {"/api/slides/1.png?v=VERSION", 404},
        {"/api/slides/..%5C..%5Chost.xml?v=VERSION", 404},
    };
    for (const auto& ask : refused) {
        std::string target = ask.target;
        if (const size_t at = target.find("VERSION"); at != std::string::npos) target.replace(at, 7, v1Text);
        EXPECT_EQ(Get(target).status, ask.status) << target;
    }
    EXPECT_EQ(Ask("POST", "/api/slides/1?v=" + v1Text, {}, kLan, std::string()).status, 405);
    token_.clear();
    EXPECT_EQ(Get("/api/slides/1?v=" + v1Text).status, 401) << "a stranger without the token";
}

// While a custom show runs, the phone hears its order, to tell which slide
// comes next; the pointer is asked for the show of the PowerPoint the
// manifest names.
TEST_F(PhoneRemotePictures, ThePhoneHearsACustomShowsOrderAndPointsAtTheFollowedPowerPointsShow) {
    PairByCode();
    const PhoneResponse events = Get("/api/events");
    ASSERT_TRUE(events.stream);
    const std::vector<std::string> none(6, "");
    WriteManifest(6, folder_, {}, 4242, {5, 2, 4});
    EXPECT_TRUE(PumpUntilFrame(*events.stream, PicturesFrame(none, "5,2,4")));
    EXPECT_EQ(Ask("POST", "/api/pointer", R"({"x":0.5,"y":0.5})", kLan).status, 204);
    EXPECT_EQ(pointer_.Calls().back(), "move 0.5 0.5 0x0 in 4242");

    // A number past the deck names no slide of it; the show ends, and with
    // it the order.
    WriteManifest(6, folder_, {}, 4242, {5, 9, 2});
    EXPECT_TRUE(PumpUntilFrame(*events.stream, PicturesFrame(none, "5,2")));
    WriteManifest(6, folder_, {}, 4242, {});
    EXPECT_TRUE(PumpUntilFrame(*events.stream, PicturesFrame(none)));
}

TEST_F(PhoneRemotePictures, OnlyTheCachesOwnPicturesAreServedAndOnlyAsTheManifestNamesThem) {
    PairByCode();
    const PhoneResponse events = Get("/api/events");
    ASSERT_TRUE(events.stream);

    // Any program of the user may write the manifest: a folder that is not
    // one of the cache's sets is not served, nor announced.
    wchar_t temp[MAX_PATH + 1] = {};
    const std::wstring elsewhere = std::wstring(temp, ::GetTempPathW(MAX_PATH + 1, temp)) + L"fedcba9876543210";
    ::CreateDirectoryW(elsewhere.c_str(), nullptr);
    const std::uint32_t foreign = WritePicture(elsewhere, 1, "secret");
    const std::wstring folders[] = {elsewhere, root_ + L"\\..\\fedcba9876543210", root_ + L"\\0123456789abcdeg"};
    std::vector<std::string> unready;
    for (const std::wstring& folder : folders) {
        // One slide more each time, so that each manifest is told.
        unready.push_back("");
        WriteManifest(static_cast<std::uint32_t>(unready.size()), folder, {foreign});
        ASSERT_TRUE(PumpUntilFrame(*events.stream, PicturesFrame(unready)));
        EXPECT_EQ(Get("/api/slides/1?v=" + PictureVersionText(foreign)).status, 404);
    }
    ::DeleteFileW((elsewhere + L"\\1.png").c_str());
    ::RemoveDirectoryW(elsewhere.c_str());

    // Replaced since the manifest named it: the version would name other bytes.
    const std::uint32_t named = WritePicture(folder_, 1, "first");
    WriteManifest(1, folder_, {named});
    ASSERT_TRUE(PumpUntilFrame(*events.stream, PicturesFrame({PictureVersionText(named)})));
    EXPECT_EQ(Get("/api/slides/1?v=" + PictureVersionText(named)).status, 200);
    WritePicture(folder_, 1, "edited");
    EXPECT_EQ(Get("/api/slides/1?v=" + PictureVersionText(named)).status, 404);

    // The show is no longer followed: nothing is served.
    WriteManifest(0, L"", {});
    ASSERT_TRUE(PumpUntilFrame(*events.stream, PicturesFrame({})));
    EXPECT_EQ(Get("/api/slides/1?v=" + PictureVersionText(named)).status, 404);
}

// Any program of the user may also make a set's folder, or a picture in a
// set, a link to files elsewhere: nothing outside the cache is served.
TEST_F(PhoneRemotePictures, ASetOrAPictureThatIsALinkServesNothingFromOutsideTheCache) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x80\0\0\x01\xe0", 24);
    const std::wstring outside = root_ + L"-outside";
    ASSERT_TRUE(::CreateDirectoryW(outside.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    const std::uint32_t foreign = WritePicture(outside, 1, png + "outside");
    const std::wstring linkedSet = root_ + L"\\fedcba9876543210";
    ASSERT_TRUE(tests::MakeFolderLink(linkedSet, outside));
    const std::uint32_t own = WritePicture(folder_, 1, png + "own");
    const std::wstring linkedPicture = folder_ + L"\\2.png";
    ASSERT_TRUE(tests::MakeFileLink(linkedPicture, outside + L"\\1.png"));

    PairByCode();
    const PhoneResponse events = Get("/api/events");
    ASSERT_TRUE(events.stream);
    // A set that is a junction: not announced, not served.
    WriteManifest(1, linkedSet, {foreign});
    EXPECT_TRUE(PumpUntilFrame(*events.stream, PicturesFrame({""})));
    EXPECT_EQ(Get("/api/slides/1?v=" + PictureVersionText(foreign)).status, 404);
    // A set of the cache's own with a picture that is a link.
    WriteManifest(2, folder_, {own, foreign});
    EXPECT_TRUE(PumpUntilFrame(*events.stream, PicturesFrame({PictureVersionText(own), PictureVersionText(foreign)})));
    EXPECT_EQ(Get("/api/slides/1?v=" + PictureVersionText(own)).status, 200);
    EXPECT_EQ(Get("/api/slides/2?v=" + PictureVersionText(foreign)).status, 404);

    tests::RemoveLink(linkedPicture);
    tests::RemoveLink(linkedSet);
    ::DeleteFileW((outside + L"\\1.png").c_str());
    ::RemoveDirectoryW(outside.c_str());
}

// The manifest's name is anyone's to take first: one that another owner made
// is not the plug-in's, and nothing of it is read.
TEST(SlidePictureWatchOwner, AManifestAnotherOwnerMadeIsNotRead) {
    const std::wstring id = std::to_wstring(::GetCurrentProcessId());
    const SlidePictureNames names{L"TeloraTestPlanted" + id, L"TeloraTestPlantedChanged" + id, L"C:\\nowhere"};
    PSECURITY_DESCRIPTOR planted = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                        &planted, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, planted, FALSE};
    const UniqueHandle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                                    static_cast<DWORD>(kSlidePicturesBytes), names.manifest.c_str()));
    ::LocalFree(planted);
    ASSERT_TRUE(mapping);
    const UniqueView view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, kSlidePicturesBytes));
    ASSERT_TRUE(view);
    auto* manifest = static_cast<SlidePictureManifest*>(view.get());
    manifest->change = 2;
    manifest->slideCount = 3;

    SlidePictureWatch watch(names);
    ASSERT_TRUE(watch.Start({}));
    EXPECT_EQ(watch.EventJson(), PicturesEventJson(0, nullptr, 0));
    watch.Stop();
}

}  // namespace
}  // namespace telora
