// The phone remote's real server on loopback, fed malformed and random
// requests from several peers at once: bad request lines, headers and bodies
// past their bounds, foreign Host and Origin names, chunked garbage, cut-off
// and half-closed requests, random bytes, the remote's own paths with no
// token or a made-up one, then more peers than the server serves, half of
// them dribbling bytes. Meanwhile a paired phone holds the link with its
// stream open. Every connection must be answered or closed within a bound;
// afterwards the server still serves, the phone is still linked, its stream
// still carries events, and the first text in its inbox is its own command:
// no fuzzed request reached the handset side.
#include <gtest/gtest.h>

#include <windows.h>
#include <winsock2.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/web/PhoneRemote.h"
#include "tests/support/PhoneHttp.h"

namespace telora {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr char kLan[] = "192.168.1.20";
const std::string kPage = "<html>remote</html>";
// Short, so that peers that never finish a request are closed soon.
constexpr DWORD kRequestTimeoutMs = 1000;
// A connection neither answered nor closed by then counts as hung: far past
// the request time, so only a server that holds it for good trips it.
constexpr DWORD kHangBoundMs = 15000;
constexpr int kPeers = 4;
constexpr int kAttemptsPerPeer = 800;

// Stands in for the connection side: it records every time the remote asks
// for the link, which only a phone with the token's stream may make it do.
class RecordingLinkRequests : public PhoneLinkRequests {
public:
    bool LinkPhone() override {
        ++links;
        return true;
    }
    void UnlinkPhone() override { ++unlinks; }
    bool SerialHandsetLinked() const override { return false; }
    std::atomic<int> links{0};
    std::atomic<int> unlinks{0};
};

// One fuzzed connection: the bytes it sends (then it half-closes) and what it
// may be answered.
struct Attempt {
    const char* kind;
    std::string bytes;
    std::vector<int> answers;  // statuses it may get; empty: any
    // The server may close without an answer (it refused the request before
    // reading all of it, or had nothing whole to answer).
    bool mayCloseUnanswered = true;
};

struct Outcome {
    bool connected = false;
    bool hung = false;
    bool eventStream = false;
    int status = 0;  // 0: closed without an answer
};

using tests::SetReceiveTimeout;

bool Connect(tcp::socket& socket, int port) { return tests::ConnectLoopback(socket, port); }

// Sends, half-closes and reads the answer (its head first, so that an event
// stream, which never ends by itself, is seen as one).
Outcome Exchange(net::io_context& io, int port, const std::string& bytes, bool halfClose = true) {
    Outcome outcome;
    tcp::socket socket(io);
    outcome.connected = Connect(socket, port);
    if (!outcome.connected) return outcome;
    SetReceiveTimeout(socket, kHangBoundMs);
    beast::error_code error;
    // The server may refuse before it has read everything and close: what
    // could not be sent is the server's choice, not a fault.
    net::write(socket, net::buffer(bytes), error);
    if (halfClose) socket.shutdown(tcp::socket::shutdown_send, error);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(1 << 20);
    http::read_header(socket, buffer, parser, error);
    if (error == net::error::timed_out) outcome.hung = true;
    if (!parser.is_header_done()) return outcome;
    outcome.status = parser.get().result_int();
    const auto type = parser.get().find(http::field::content_type);
    if (type != parser.get().end() && type->value().find("text/event-stream") != beast::string_view::npos) {
        outcome.eventStream = true;
        return outcome;
    }
    http::read(socket, buffer, parser, error);
    if (error == net::error::timed_out) outcome.hung = true;
    return outcome;
}

std::string Request(const std::string& method, const std::string& target, const std::string& host,
                    const std::string& headers = {}, const std::string& body = {}) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers;
    if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

class EndpointFuzzer {
public:
    EndpointFuzzer(uint32_t seed, int port)
        : random_(seed), port_(std::to_string(port)), loopback_("127.0.0.1:" + port_), lan_(std::string(kLan) + ":" + port_) {}

    Attempt Next() {
        for (;;) {
            Attempt attempt = Draw();
            // A peer on loopback is this PC, which may unpair: that is the
            // product's rule, and the phone must stay paired through the run.
            if (attempt.bytes.find("/api/unpair") == std::string::npos) return attempt;
        }
    }

private:
    Attempt Draw() {
        switch (random_() % 10) {
            case 0: return {"random bytes", RandomBytes(1 + random_() % 3000), {}};
            case 1: return {"mutated request", Mutated(WellFormed()), {}};
            case 2: return BadRequestLine();
            case 3: return HugeHeaders();
            case 4: return ForeignHostOrOrigin();
            case 5: return BodyPastTheBound();
            case 6: return ChunkedGarbage();
            case 7: return CutOff();
            case 8: return NoValidToken();
            default: return {"the page", Request("GET", "/", Pick({loopback_, lan_})), {200}, false};
        }
    }

    std::string Pick(std::initializer_list<std::string> choices) {
        return *(choices.begin() + random_() % choices.size());
    }
    std::string Hex(size_t digits) {
        static const char kDigits[] = "0123456789abcdef";
        std::string text;
        for (size_t i = 0; i < digits; ++i) text.push_back(kDigits[random_() % 16]);
        return text;
    }
    std::string RandomBytes(size_t count) {
        std::string bytes;
        for (size_t i = 0; i < count; ++i) {
            // Half of them printable, so that parts of a request line come up.
            bytes.push_back(static_cast<char>(random_() % 2 ? 0x20 + random_() % 0x5F : random_() % 256));
        }
        return bytes;
    }
    std::string Printable(size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>(0x21 + random_() % 0x5E));
        return text;
    }
    std::string Path() {
        return Pick({"/", "/app.js", "/pair", "/api/events", "/api/command", "/api/pair", "/api/pairing",
                     "/api/pairing/offer", "/api/pairing/withdraw", "/api/unpair",
                     "/api/", "/api/command?x=1", "/../../windows/win.ini", "/%00", "*", "http://evil.example/"});
    }
    // Made-up tokens where the page sends its own, cookies (which open
    // nothing), and made-up keys of the pairing view.
    std::string Cookie() {
        switch (random_() % 8) {
            case 0: return {};
            case 1: return "Authorization: Bearer " + Hex(32) + "\r\n";
            case 2: return "Authorization: bearer " + Hex(32) + " " + Hex(32) + "\r\n";
            case 3: return "Authorization: " + Printable(random_() % 80) + "\r\n";
            case 4: return "Cookie: telora=" + Hex(32) + "\r\n";
            case 5: return "X-Telora-View: " + Hex(32) + "\r\nUser-Agent: " + Printable(random_() % 200) + "\r\n";
            case 6: return "X-Telora-View: " + Printable(random_() % 80) + "\r\n";
            default: return "Authorization: Bearer " + std::string(7000, 'c') + "\r\n";
        }
    }
    std::string WellFormed() {
        const std::string method = Pick({"GET", "POST", "PUT", "HEAD", "OPTIONS"});
        std::string body;
        if (method == "POST") body = Pick({"PP12FRAMECLASS:0X27", "{\"code\":\"123456\"}", "OS:0X41", ""});
        return Request(method, Path(), Pick({loopback_, lan_}), Cookie(), body);
    }
    std::string Mutated(std::string bytes) {
        const int edits = 1 + static_cast<int>(random_() % 4);
        for (int i = 0; i < edits && !bytes.empty(); ++i) {
            const size_t at = random_() % bytes.size();
            switch (random_() % 4) {
                case 0: bytes.insert(bytes.begin() + at, static_cast<char>(random_() % 256)); break;
                case 1: bytes.erase(at, 1); break;
                case 2: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random_() % 8))); break;
                default: bytes.insert(at, bytes.substr(at, random_() % 40)); break;
            }
        }
        return bytes;
    }

    Attempt BadRequestLine() {
        const std::string line = Pick({"GET\r\n", "GET / HTTP/1.1 extra\r\n", "G\x01T / HTTP/1.1\r\n",
                                       "GET  HTTP/1.1\r\n", "GET / HTTP/9.9\r\n", "GET / HTTQ/1.1\r\n",
                                       "/ HTTP/1.1\r\n", "GET /\r\n", "\r\n\r\n\r\n", "GET / HTTP/1.1\n",
                                       "GET " + std::string(9000, 'a') + " HTTP/1.1\r\n", "GET /\t/ HTTP/1.1\r\n"});
        return {"bad request line", line + "Host: " + loopback_ + "\r\n\r\n", {}};
    }
    Attempt HugeHeaders() {
        std::string headers;
        if (random_() % 2) {
            headers = "X-Filler: " + std::string(PhoneServer::kHeaderLimitBytes + random_() % 4000, 'h') + "\r\n";
        } else {
            while (headers.size() <= PhoneServer::kHeaderLimitBytes) headers += "X-" + Hex(8) + ": " + Hex(40) + "\r\n";
        }
        return {"headers past the bound", Request("GET", "/", loopback_, headers), {431}};
    }
    Attempt ForeignHostOrOrigin() {
        if (random_() % 2) {
            const std::string host = Pick({"evil.example:" + port_, "127.0.0.1:1", loopback_ + ".", "127.0.0.1",
                                           "[::1]:" + port_, "user@" + loopback_, "127.0.0.1:0" + port_,
                                           "10.0.0.1:" + port_, "127.0.0.1:" + port_ + "0", ""});
            return {"foreign Host", Request("GET", Path(), host, Cookie()), {400}, false};
        }
        const std::string host = Pick({loopback_, lan_});
        const std::string origin = Pick({"http://evil.example", "null", "https://" + host, "http://" + host + "/",
                                         "http://" + host + ".evil.example", "", "http://" + std::string(kLan)});
        return {"foreign Origin", Request(random_() % 2 ? "GET" : "POST", Path(), host, "Origin: " + origin + "\r\n"),
                {403}, false};
    }
    Attempt BodyPastTheBound() {
        const size_t size = PhoneServer::kBodyLimitBytes + 1 + random_() % 20000;
        const std::string target = Pick({"/api/command", "/api/pair", "/"});
        if (random_() % 2) {
            // Announced, then not sent: the announcement alone is refused.
            return {"body announced past the bound",
                    "POST " + target + " HTTP/1.1\r\nHost: " + loopback_ + "\r\nContent-Length: " +
                        std::to_string(size) + "\r\n\r\nshort",
                    {413}};
        }
        return {"body past the bound", Request("POST", target, lan_, Cookie(), std::string(size, 'b')), {413}};
    }
    Attempt ChunkedGarbage() {
        std::string chunks;
        const int count = 1 + static_cast<int>(random_() % 6);
        for (int i = 0; i < count; ++i) {
            switch (random_() % 5) {
                case 0: chunks += Hex(1 + random_() % 3) + "\r\n" + RandomBytes(random_() % 300) + "\r\n"; break;
                case 1: chunks += "FFFFFFFFFFFFFFFFFF\r\n"; break;
                case 2: chunks += "5;" + std::string(random_() % 9000, 'e') + "\r\nhello\r\n"; break;
                case 3: chunks += "1000\r\n" + std::string(4096, 'z') + "\r\n"; break;
                default: chunks += "zz\r\n"; break;
            }
        }
        if (random_() % 2) chunks += "0\r\n\r\n";
        return {"chunked garbage",
                "POST /api/command HTTP/1.1\r\nHost: " + loopback_ + "\r\n" + Cookie() +
                    "Transfer-Encoding: chunked\r\n\r\n" + chunks,
                {400, 401, 413, 431}};
    }
    Attempt CutOff() {
        const std::string whole = Request("POST", "/api/command", lan_, Cookie(), "PP12FRAMECLASS:0X27");
        return {"cut off, then half-closed", whole.substr(0, random_() % whole.size()), {400}};
    }
    Attempt NoValidToken() {
        const std::string host = Pick({loopback_, lan_});
        if (random_() % 4 == 0) {
            const std::string body = Pick({"{\"code\":\"" + std::to_string(100000 + random_() % 900000) + "\"}",
                                           "{\"secret\":\"" + Hex(32) + "\"}", "{}", "[1,2]", RandomBytes(40),
                                           "{\"code\":\"1\",\"secret\":\"2\"}"});
            return {"pairing attempt", Request("POST", "/api/pair", host, Cookie(), body), {400, 401, 429}, false};
        }
        const bool command = random_() % 2;
        const std::string target = command ? "/api/command" : Pick({"/api/events", "/api/nothing", "/api/"});
        const std::string body = command ? Pick({"PP12FRAMECLASS:0X27", "CURRENTWINDOW:", "OS:0X41",
                                                 "CALL:POWERPNT.EXE:C:\\a.ppt<PPT>", RandomBytes(200)})
                                         : std::string();
        return {"no valid token", Request(command ? "POST" : "GET", target, host, Cookie(), body), {401}, false};
    }

    std::mt19937 random_;
    const std::string port_;
    const std::string loopback_;
    const std::string lan_;
};

class PhoneEndpointFuzz : public ::testing::Test {
protected:
    explicit PhoneEndpointFuzz(DWORD requestTimeoutMs = kRequestTimeoutMs) : remote_(Options(requestTimeoutMs)) {
        remote_.SetLinkRequests(&requests_);
        port_ = remote_.Start("");
    }
    ~PhoneEndpointFuzz() override { remote_.Stop(); }

    static PhoneRemoteOptions Options(DWORD requestTimeoutMs) {
        PhoneRemoteOptions options;
        options.firstPort = 18740;
        options.lastPort = 18760;
        options.requestTimeoutMs = requestTimeoutMs;
        options.lanAddresses = [] { return std::vector<std::string>{kLan}; };
        options.files = [](const std::string& path) -> std::optional<PageFile> {
            if (path == "/index.html") return PageFile{"text/html", kPage};
            if (path == "/app.js") return PageFile{"text/javascript", "// app"};
            return std::nullopt;
        };
        return options;
    }

    std::string Loopback() const { return tests::LoopbackHost(port_); }

    // A request on a connection of its own, read whole.
    http::response<http::string_body> Ask(const std::string& method, const std::string& target,
                                          const std::string& body = {}, const std::string& token = {}) {
        return tests::FetchFromPhone(port_, method == "POST" ? http::verb::post : http::verb::get, target, body,
                                     tests::BearerHeader(token), kHangBoundMs);
    }

    // Pairs through the QR link's secret, as the PC's browser and the phone
    // would, and opens the phone's event stream.
    void PairAndLink() {
        token_ = tests::PairThroughTheView(port_, remote_.viewKey(), true, kHangBoundMs);
        ASSERT_EQ(token_.size(), 32u);

        stream_ = std::make_unique<tcp::socket>(streamIo_);
        ASSERT_TRUE(Connect(*stream_, port_));
        SetReceiveTimeout(*stream_, kHangBoundMs);
        const std::string open =
            "GET /api/events HTTP/1.1\r\nHost: " + Loopback() + "\r\nAuthorization: Bearer " + token_ + "\r\n\r\n";
        net::write(*stream_, net::buffer(open));
        ASSERT_TRUE(StreamShows("\"linked\":true")) << streamText_;
    }

    // Reads the phone's stream until it shows the text; false when it ends first.
    bool StreamShows(const std::string& text) {
        char chunk[1024];
        beast::error_code error;
        while (streamText_.find(text) == std::string::npos) {
            const size_t got = stream_->read_some(net::buffer(chunk), error);
            if (error) return false;
            streamText_.append(chunk, got);
        }
        return true;
    }

    RecordingLinkRequests requests_;
    PhoneRemote remote_;
    int port_ = 0;
    std::string token_;
    net::io_context streamIo_;
    std::unique_ptr<tcp::socket> stream_;
    std::string streamText_;
};

TEST_F(PhoneEndpointFuzz, MalformedRequestsAreAnsweredOrClosedAndNeverReachTheHandsetSide) {
    ASSERT_NE(port_, 0);
    PairAndLink();
    if (HasFatalFailure()) return;

    std::mutex lock;
    std::vector<std::string> faults;  // under lock
    std::atomic<int> answered{0};
    std::vector<std::thread> peers;
    for (int peer = 0; peer < kPeers; ++peer) {
        peers.emplace_back([&, peer] {
            EndpointFuzzer fuzzer(20260801u + static_cast<uint32_t>(peer), port_);
            net::io_context io;
            for (int i = 0; i < kAttemptsPerPeer; ++i) {
                const Attempt attempt = fuzzer.Next();
                const Outcome outcome = Exchange(io, port_, attempt.bytes);
                std::string fault;
                if (!outcome.connected) {
                    fault = "could not connect";
                } else if (outcome.hung) {
                    fault = "neither answered nor closed";
                } else if (outcome.eventStream) {
                    fault = "an event stream opened";
                } else if (outcome.status == 0 && !attempt.mayCloseUnanswered) {
                    fault = "closed without an answer";
                } else if (outcome.status != 0 && !attempt.answers.empty() &&
                           std::find(attempt.answers.begin(), attempt.answers.end(), outcome.status) ==
                               attempt.answers.end()) {
                    fault = "answered " + std::to_string(outcome.status);
                }
                if (outcome.status != 0) ++answered;
                if (!fault.empty()) {
                    std::lock_guard<std::mutex> hold(lock);
                    faults.push_back("peer " + std::to_string(peer) + " #" + std::to_string(i) + " (" + attempt.kind +
                                     "): " + fault + "; sent " + attempt.bytes.substr(0, 120));
                }
            }
        });
    }
    for (auto& peer : peers) peer.join();
    std::string firstFaults;
    for (size_t i = 0; i < faults.size() && i < 8; ++i) firstFaults += "\n" + faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first:" << firstFaults;
    // Most were well-formed enough to be answered: the run tried the server's
    // rules, not only its parser.
    EXPECT_GT(answered.load(), kPeers * kAttemptsPerPeer / 2);

    EXPECT_EQ(requests_.links.load(), 1) << "a fuzzed request asked for the link";
    EXPECT_EQ(requests_.unlinks.load(), 0) << "a fuzzed request ended the phone's link";
    EXPECT_EQ(remote_.refusals(), 0u) << "a fuzzed command was judged, so it passed the token check";
    EXPECT_TRUE(remote_.linked());
    EXPECT_EQ(Ask("GET", "/").body(), kPage);
    // The phone's stream still carries what the host sends, and its inbox
    // holds nothing before its own command.
    remote_.channel().SendText(L"CURRENTWINDOW:TRUE", 18);
    EXPECT_TRUE(StreamShows("data: {\"text\":\"CURRENTWINDOW:TRUE\"}")) << streamText_;
    ASSERT_EQ(Ask("POST", "/api/command", "PP12FRAMECLASS:0X27", token_).result_int(), 204);
    wchar_t text[64] = {};
    const int bytes = remote_.channel().ReadMessage(text, 63);
    EXPECT_EQ(std::wstring(text, bytes / sizeof(wchar_t)), L"PP12FRAMECLASS:0X27");
}

// More peers than the server serves at once, the first half dribbling a
// request that never ends, the rest sending nothing: each is closed within
// the bound (those over a limit take the place of one that waits longer,
// which is closed then, or get a 503), and then a request is served.
TEST_F(PhoneEndpointFuzz, ACrowdOfSlowPeersIsClosedAndTheServerServesAgain) {
    ASSERT_NE(port_, 0);
    PairAndLink();
    if (HasFatalFailure()) return;

    constexpr size_t kCrowd = PhoneServer::kConnectionLimit + 2;
    net::io_context io;
    struct Peer {
        std::unique_ptr<tcp::socket> socket;
        bool dribbles = false;
        bool closed = false;
        std::string received;
    };
    std::vector<Peer> crowd(kCrowd);
    for (size_t i = 0; i < kCrowd; ++i) {
        crowd[i].socket = std::make_unique<tcp::socket>(io);
        ASSERT_TRUE(Connect(*crowd[i].socket, port_)) << i;
        crowd[i].dribbles = i < kCrowd / 2;
    }
    // A header that never ends: the request is never whole.
    const std::string start = "GET / HTTP/1.1\r\nHost: " + Loopback() + "\r\nX-Filler: ";
    const ULONGLONG giveUp = ::GetTickCount64() + kHangBoundMs;
    size_t sent = 0;
    for (;;) {
        size_t open = 0;
        fd_set readable;
        FD_ZERO(&readable);
        for (Peer& peer : crowd) {
            if (peer.closed) continue;
            ++open;
            FD_SET(peer.socket->native_handle(), &readable);
            if (peer.dribbles) {
                beast::error_code error;
                const char byte = sent < start.size() ? start[sent] : 'x';
                net::write(*peer.socket, net::buffer(&byte, 1), error);
            }
        }
        ++sent;
        if (open == 0 || ::GetTickCount64() > giveUp) break;
        // The pace of the dribble; a close wakes it early.
        timeval pace{0, 50 * 1000};
        if (::select(0, &readable, nullptr, nullptr, &pace) <= 0) continue;
        for (Peer& peer : crowd) {
            if (peer.closed || !FD_ISSET(peer.socket->native_handle(), &readable)) continue;
            char chunk[512];
            beast::error_code error;
            const size_t got = peer.socket->read_some(net::buffer(chunk), error);
            peer.received.append(chunk, got);
            peer.closed = error.failed();
        }
    }
    for (size_t i = 0; i < kCrowd; ++i) {
        EXPECT_TRUE(crowd[i].closed) << "peer " << i << " was held past the bound";
        // A slow peer gets no answer, only the close; one refused a 503.
        if (!crowd[i].received.empty()) {
            EXPECT_EQ(crowd[i].received.rfind("HTTP/1.1 503", 0), 0u) << i << ": " << crowd[i].received;
        }
    }

    // The crowd's workers end as they close; a request is served once one has.
    http::response<http::string_body> page;
    const ULONGLONG until = ::GetTickCount64() + kHangBoundMs;
    do {
        page = Ask("GET", "/");
    } while (page.result_int() == 503 && ::GetTickCount64() < until);
    EXPECT_EQ(page.result_int(), 200);
    EXPECT_EQ(page.body(), kPage);
    EXPECT_EQ(requests_.unlinks.load(), 0) << "the crowd ended the phone's link";
}


// Connects from the address (Linux routes all of 127/8 to this machine, so
// each is a peer of its own, as devices on the LAN are).
bool ConnectFrom(tcp::socket& socket, const std::string& from, int port) {
    beast::error_code error;
    socket.open(tcp::v4(), error);
    if (!error) socket.bind({net::ip::make_address(from), 0}, error);
    if (!error) socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, error);
    return !error;
}

// Strangers that hold idle connections for the whole request time, as a
// device that opens socket after socket does.
class PhoneEndpointCrowd : public PhoneEndpointFuzz {
protected:
    PhoneEndpointCrowd() : PhoneEndpointFuzz(PhoneServer::kRequestTimeoutMs) {}
};

// The paired phone on an address of its own (not this PC's) taps while a
// crowd holds idle connections: every tap is answered. The taps' times are
// printed for the record, not judged.
TEST_F(PhoneEndpointCrowd, ThePairedPhoneIsAnsweredWhileStrangersHoldIdleConnections) {
    ASSERT_NE(port_, 0);
    constexpr char kPhone[] = "127.0.0.9";
    token_ = tests::PairThroughTheView(port_, remote_.viewKey(), true, kHangBoundMs);
    ASSERT_EQ(token_.size(), 32u);
    // The phone's stream, from its own address: the server learns it there.
    stream_ = std::make_unique<tcp::socket>(streamIo_);
    ASSERT_TRUE(ConnectFrom(*stream_, kPhone, port_));
    SetReceiveTimeout(*stream_, kHangBoundMs);
    net::write(*stream_, net::buffer("GET /api/events HTTP/1.1\r\nHost: " + Loopback() + "\r\nAuthorization: Bearer " + token_ +
                                     "\r\n\r\n"));
    ASSERT_TRUE(StreamShows("\"linked\":true")) << streamText_;

    constexpr int kCrowdSockets = 30;
    constexpr int kTaps = 20;
    const struct {
        const char* name;
        int addresses;
    } crowds[] = {{"30 idle connections from one address", 1}, {"30 idle connections from five addresses", 5}};
    for (const auto& crowd : crowds) {
        SCOPED_TRACE(crowd.name);
        net::io_context io;
        std::vector<std::unique_ptr<tcp::socket>> held;
        for (int i = 0; i < kCrowdSockets; ++i) {
            held.push_back(std::make_unique<tcp::socket>(io));
            const std::string from = "127.0.0." + std::to_string(2 + i % crowd.addresses);
            ASSERT_TRUE(ConnectFrom(*held.back(), from, port_)) << from;
        }
        // The page's fetches share one kept-alive connection; the first tap
        // opens it.
        std::vector<double> tapMs;
        int answered = 0;
        tcp::socket socket(io);
        beast::flat_buffer buffer;
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        for (int tap = 0; tap < kTaps; ++tap) {
            LARGE_INTEGER start, end;
            ::QueryPerformanceCounter(&start);
            if (tap == 0) {
                ASSERT_TRUE(ConnectFrom(socket, kPhone, port_));
                SetReceiveTimeout(socket, kHangBoundMs);
            }
            http::request<http::string_body> request{http::verb::post, "/api/command", 11};
            request.set(http::field::host, Loopback());
            request.set(http::field::authorization, "Bearer " + token_);
            request.body() = "PP12FRAMECLASS:0X27";
            request.prepare_payload();
            beast::error_code error;
            http::write(socket, request, error);
            http::response<http::string_body> response;
            if (!error) http::read(socket, buffer, response, error);
            ::QueryPerformanceCounter(&end);
            if (!error && response.result_int() == 204) ++answered;
            tapMs.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart);
            // The test plays the command reader: the phone's inbox is emptied.
            wchar_t text[64] = {};
            if (!error && response.result_int() == 204) remote_.channel().ReadMessage(text, 63);
        }
        EXPECT_EQ(answered, kTaps) << "the crowd shut the paired phone out";
        const double firstMs = tapMs.front();
        std::sort(tapMs.begin(), tapMs.end());
        std::printf("[ measure  ] %s: %d of %d taps answered, first (with its connect) %.2f ms, "
                    "p50 %.2f ms, max %.2f ms\n",
                    crowd.name, answered, kTaps, firstMs, tapMs[tapMs.size() / 2], tapMs.back());
    }
    EXPECT_EQ(requests_.unlinks.load(), 0) << "the crowd ended the phone's link";
}

}  // namespace
}  // namespace telora
