// The phone remote's real server on loopback against strangers who hold
// every place they can with kept-alive connections, each stranger a loopback
// address of its own (Linux routes all of 127/8 here): a phone that pairs,
// links and sends is still answered, and so is the pairing view on this PC,
// also when strangers speak from this PC's own address or from the phone's.
#include <gtest/gtest.h>

#include <windows.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Handles.h"
#include "host/web/PhoneRemote.h"
#include "tests/support/PhoneHttp.h"

namespace telora {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr char kLan[] = "192.168.1.20";
constexpr char kPhone[] = "127.0.1.9";
constexpr char kThisPc[] = "127.0.0.1";
// No answer within this is a hang, far past anything the server does.
constexpr DWORD kAnswerWaitMs = 15000;

class LinkStandIn : public PhoneLinkRequests {
public:
    bool LinkPhone() override { return true; }
    void UnlinkPhone() override {}
    bool SerialHandsetLinked() const override { return false; }
};

// One connection from a loopback address of its own, kept alive between
// its requests as a browser keeps it.
class Peer {
public:
    Peer(int port, const std::string& from) : socket_(io_) {
        beast::error_code error;
        socket_.open(tcp::v4(), error);
        if (!error) socket_.bind({net::ip::make_address(from), 0}, error);
        if (!error) socket_.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, error);
        connected_ = !error;
        if (connected_) tests::SetReceiveTimeout(socket_, kAnswerWaitMs);
    }
    bool connected() const { return connected_; }

    // The answer's status, 0 when none came (closed, or no answer in time).
    int Ask(http::verb verb, const std::string& target, const std::string& host, const tests::PhoneHeaders& headers = {},
            const std::string& body = {}, std::string* answer = nullptr) {
        http::request<http::string_body> request{verb, target, 11};
        request.set(http::field::host, host);
        for (const auto& header : headers) request.set(header.first, header.second);
        request.body() = body;
        request.prepare_payload();
        beast::error_code error;
        http::write(socket_, request, error);
        http::response<http::string_body> response;
        // A refusal comes unasked: it is read whether or not the write went.
        http::read(socket_, buffer_, response, error);
        if (error) return 0;
        if (answer) *answer = response.body();
        return response.result_int();
    }
    // Opens the event stream; true when its head says 200.
    bool OpenEvents(const std::string& host, const std::string& token) {
        const std::string request = "GET /api/events HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + token +
                                    "\r\n\r\n";
        beast::error_code error;
        net::write(socket_, net::buffer(request), error);
        if (error) return false;
        std::string received;
        char chunk[512];
        while (received.find("\r\n\r\n") == std::string::npos) {
            const size_t got = socket_.read_some(net::buffer(chunk), error);
            if (error) return false;
            received.append(chunk, got);
        }
        return received.rfind("HTTP/1.1 200", 0) == 0;
    }
    // Waits until the server closes the connection (or the wait ends).
    void WaitForClose() {
        char chunk[512];
        beast::error_code error;
        while (!error) socket_.read_some(net::buffer(chunk), error);
    }
    // Ends a wait on it from another thread.
    void Cut() {
        beast::error_code error;
        socket_.shutdown(tcp::socket::shutdown_both, error);
    }

private:
    net::io_context io_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
    bool connected_ = false;
};

// Strangers that hold every place they can: each of their connections asks
// for the page once and then sits idle, kept alive; one that the server
// closes or turns away comes back at once.
class Crowd {
public:
    Crowd(int port, std::string host) : port_(port), host_(std::move(host)) {}
    ~Crowd() { Stop(); }

    void Add(const std::string& from, int connections) {
        for (int i = 0; i < connections; ++i) {
            threads_.emplace_back([this, from] {
                while (!stopping_.load()) {
                    auto peer = std::make_shared<Peer>(port_, from);
                    {
                        std::lock_guard<std::mutex> hold(lock_);
                        if (stopping_.load()) return;
                        peers_.push_back(peer);
                    }
                    if (peer->connected() && peer->Ask(http::verb::get, "/", host_) == 200) {
                        ++held_;
                        peer->WaitForClose();
                        --held_;
                    }
                    // Back after a breath, not in a spin.
                    ::Sleep(20);
                    ++comebacks_;
                }
            });
        }
    }
    // Until the crowds hold this many places at once between them (or the
    // wait ends).
    static bool WaitUntilHolding(std::initializer_list<const Crowd*> crowds, int places, DWORD waitMs) {
        const ULONGLONG deadline = ::GetTickCount64() + waitMs;
        for (;;) {
            int held = 0;
            for (const Crowd* crowd : crowds) held += crowd->held();
            if (held >= places) return true;
            if (::GetTickCount64() > deadline) return false;
            ::Sleep(10);
        }
    }
    int held() const { return held_.load(); }
    int comebacks() const { return comebacks_.load(); }
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_.store(true);
            for (const auto& peer : peers_) peer->Cut();
        }
        for (auto& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    const int port_;
    const std::string host_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> held_{0};
    std::atomic<int> comebacks_{0};
    std::mutex lock_;
    std::vector<std::shared_ptr<Peer>> peers_;  // under lock_
    std::vector<std::thread> threads_;
};

class PhoneCrowd : public ::testing::Test {
protected:
    PhoneCrowd() : remote_(Options()) {
        remote_.SetLinkRequests(&link_);
        port_ = remote_.Start("");
        lanHost_ = std::string(kLan) + ":" + std::to_string(port_);
        pcHost_ = "127.0.0.1:" + std::to_string(port_);
    }
    ~PhoneCrowd() override { remote_.Stop(); }

    static PhoneRemoteOptions Options() {
        PhoneRemoteOptions options;
        options.firstPort = 18770;
        options.lastPort = 18790;
        options.lanAddresses = [] { return std::vector<std::string>{kLan}; };
        options.files = [](const std::string& path) -> std::optional<PageFile> {
            if (path == "/index.html") return PageFile{"text/html", "<html>remote</html>"};
            return std::nullopt;
        };
        options.viewKey = tests::kTestViewKey;
        return options;
    }

    // What the pairing view does on this PC: a fresh connection for each
    // call, as the view's fetches come.
    int View(http::verb verb, const std::string& target, std::string* answer = nullptr) {
        Peer view(port_, kThisPc);
        return view.Ask(verb, target, pcHost_, tests::ViewKeyHeader(tests::kTestViewKey), {}, answer);
    }
    // The phone pairs by the code the view shows: the page, then the code,
    // each on a connection of its own. The token, empty when any step failed.
    std::string PairThePhone(const char* field = "code") {
        std::string offered;
        if (View(http::verb::post, "/api/pairing/offer", &offered) != 200) return {};
        const auto state = nlohmann::json::parse(offered, nullptr, false);
        if (!state.is_object() || !state["offer"].is_object()) return {};
        Peer page(port_, kPhone);
        if (page.Ask(http::verb::get, "/", lanHost_) != 200) return {};
        Peer pairing(port_, kPhone);
        std::string paired;
        const nlohmann::json body{{field, state["offer"].value(field, std::string())}};
        if (pairing.Ask(http::verb::post, "/api/pair", lanHost_, {}, body.dump(), &paired) != 200) return {};
        const auto answer = nlohmann::json::parse(paired, nullptr, false);
        return answer.is_object() ? answer.value("token", std::string()) : std::string();
    }
    int Command(const std::string& token, const std::string& text = "CURRENTWINDOW:PP11FRAMECLASS") {
        Peer phone(port_, kPhone);
        return phone.Ask(http::verb::post, "/api/command", lanHost_, tests::BearerHeader(token), text);
    }

    LinkStandIn link_;
    PhoneRemote remote_;
    int port_ = 0;
    std::string lanHost_;
    std::string pcHost_;
};

// Three addresses keep six idle connections each open, and come back when
// one is closed: every place the server has. A phone that has never linked
// (just after Telora starts, or after an Unpair) loads the page, pairs by
// the code and by the QR secret, links and sends, every time.
TEST_F(PhoneCrowd, KeptAliveStrangersOnEveryPlaceLeaveAPairingPhoneAnswered) {
    ASSERT_NE(port_, 0);
    Crowd crowd(port_, lanHost_);
    for (const char* stranger : {"127.0.1.1", "127.0.1.2", "127.0.1.3"}) crowd.Add(stranger, 6);
    // Two addresses' worth at least: all a crowd could ever take.
    ASSERT_TRUE(Crowd::WaitUntilHolding({&crowd}, 2 * static_cast<int>(PhoneServer::kPeerConnectionLimit), kAnswerWaitMs))
        << "the crowd never held the server: " << crowd.held();

    constexpr int kRounds = 5;
    int pairedByCode = 0;
    int pairedBySecret = 0;
    int commands = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string token = PairThePhone(round % 2 == 0 ? "code" : "secret");
        if (token.empty()) continue;
        (round % 2 == 0 ? pairedByCode : pairedBySecret) += 1;
        Peer stream(port_, kPhone);
        ASSERT_TRUE(stream.OpenEvents(lanHost_, token)) << round;
        if (Command(token) == 204) ++commands;
        // Unpaired from the view: the next round pairs afresh.
        EXPECT_EQ(View(http::verb::post, "/api/unpair"), 200) << round;
    }
    std::cout << "[ measured ] while strangers held " << crowd.held() << " places (" << crowd.comebacks()
              << " comebacks): paired by code " << pairedByCode << "/" << (kRounds + 1) / 2 << ", by QR "
              << pairedBySecret << "/" << kRounds / 2 << ", commands answered " << commands << "/" << kRounds
              << std::endl;
    EXPECT_EQ(pairedByCode, (kRounds + 1) / 2);
    EXPECT_EQ(pairedBySecret, kRounds / 2);
    EXPECT_EQ(commands, kRounds);
}

// Any program of this PC speaks from 127.0.0.1, and anyone on the LAN can
// take the phone's address: neither gets more room than any address, so the
// linked phone's commands and the pairing view are still answered.
TEST_F(PhoneCrowd, StrangersOnThisPcsAddressAndOnThePhonesTakeNoRoomFromEither) {
    ASSERT_NE(port_, 0);
    const std::string token = PairThePhone();
    ASSERT_FALSE(token.empty());
    Peer stream(port_, kPhone);
    ASSERT_TRUE(stream.OpenEvents(lanHost_, token));

    Crowd crowd(port_, lanHost_);
    crowd.Add(kPhone, 10);
    Crowd local(port_, pcHost_);
    local.Add(kThisPc, 10);
    ASSERT_TRUE(
        Crowd::WaitUntilHolding({&crowd, &local}, 2 * static_cast<int>(PhoneServer::kPeerConnectionLimit), kAnswerWaitMs))
        << crowd.held() << " + " << local.held();

    constexpr int kRounds = 10;
    int commands = 0;
    int views = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (Command(token) == 204) ++commands;
        if (View(http::verb::get, "/api/pairing") == 200) ++views;
    }
    std::cout << "[ measured ] with strangers on the phone's address (" << crowd.held() << " held) and on 127.0.0.1 ("
              << local.held() << " held): commands answered " << commands << "/" << kRounds << ", the view "
              << views << "/" << kRounds << std::endl;
    EXPECT_EQ(commands, kRounds);
    EXPECT_EQ(views, kRounds);
}

}  // namespace
}  // namespace telora
