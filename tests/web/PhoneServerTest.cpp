// The phone remote's HTTP server on loopback, spoken to as a browser would:
// requests reach the handler with what it needs, every input is bounded, an
// event stream stays open and carries what it is given, a crowd leaves room
// for the phone, a peer that reads nothing holds no worker, and a stop ends
// everything.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Handles.h"
#include "host/web/PhoneServer.h"

namespace telora {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// A port range of the tests' own, away from the product's.
constexpr int kFirstPort = 18642;
constexpr int kLastPort = 18660;

class Client {
public:
    // from: the address it connects from (Linux routes all of 127/8 to this
    // machine, so each is a peer of its own); receiveBuffer: 0 for the default.
    explicit Client(int port, const char* from = "127.0.0.1", int receiveBuffer = 0) : socket_(io_) {
        beast::error_code error;
        socket_.open(tcp::v4(), error);
        if (receiveBuffer > 0) socket_.set_option(net::socket_base::receive_buffer_size(receiveBuffer), error);
        if (!error) socket_.bind({net::ip::make_address(from), 0}, error);
        if (!error) socket_.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, error);
        connected_ = !error;
    }
    bool connected() const { return connected_; }

    // extraHeader goes out as that many fields of its own.
    http::response<http::string_body> Send(http::verb verb, const std::string& target, const std::string& body = {},
                                           const std::string& extraHeader = {}, int extraFields = 1) {
        http::request<http::string_body> request{verb, target, 11};
        request.set(http::field::host, "127.0.0.1");
        for (int i = 0; i < extraFields && !extraHeader.empty(); ++i) {
            request.set("X-Filler-" + std::to_string(i), extraHeader);
        }
        request.body() = body;
        request.prepare_payload();
        beast::error_code error;
        http::write(socket_, request, error);
        http::response<http::string_body> response;
        if (!error) http::read(socket_, buffer_, response, error);
        if (error) response.result(http::status::unknown);
        return response;
    }
    // Asks for the event stream, as the page's EventSource does.
    void OpenEvents() { SendRaw("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }
    void SendRaw(const std::string& bytes) {
        beast::error_code error;
        net::write(socket_, net::buffer(bytes), error);
    }
    // Reads until what came contains the text; false when the server closed
    // the connection first.
    bool ReadUntilContains(const std::string& text) {
        char chunk[512];
        beast::error_code error;
        while (received_.find(text) == std::string::npos) {
            const size_t got = socket_.read_some(net::buffer(chunk), error);
            if (error) return false;
            received_.append(chunk, got);
        }
        return true;
    }
    // Reads until the server closes the connection.
    bool ClosedByServer() {
        char chunk[512];
        beast::error_code error;
        while (!error) {
            const size_t got = socket_.read_some(net::buffer(chunk), error);
            received_.append(chunk, got);
        }
        return error == net::error::eof || error == net::error::connection_reset;
    }
    // Sends the bytes one at a time, a pause after each in which the server
    // may close the connection; true when it did before they ran out.
    bool DribbleUntilClosed(const std::string& bytes, long pauseMs) {
        for (const char byte : bytes) {
            beast::error_code error;
            net::write(socket_, net::buffer(&byte, 1), error);
            if (error) return true;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket_.native_handle(), &readable);
            timeval pause{0, pauseMs * 1000};
            if (::select(0, &readable, nullptr, nullptr, &pause) == 1 && ClosedByServer()) return true;
        }
        return false;
    }
    const std::string& received() const { return received_; }
    tcp::socket& socket() { return socket_; }

private:
    net::io_context io_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
    std::string received_;
    bool connected_ = false;
};

TEST(PhoneServer, TakesTheFirstFreePortAndHandsRequestsToItsHandler) {
    PhoneRequest seen;
    std::mutex lock;
    PhoneServer first([&](const PhoneRequest& request) {
        std::lock_guard<std::mutex> hold(lock);
        seen = request;
        PhoneResponse response;
        response.body = "hello " + request.body;
        response.headers.push_back({"Set-Cookie", "telora=abc"});
        return response;
    });
    const int port = first.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    // The port is taken: a second server moves on.
    PhoneServer second([](const PhoneRequest&) { return PhoneResponse{}; });
    const int next = second.Start(port, kLastPort);
    EXPECT_GT(next, port);

    Client client(port);
    ASSERT_TRUE(client.connected());
    const auto response = client.Send(http::verb::post, "/api/command?x=1", "world");
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response.body(), "hello world");
    EXPECT_EQ(response[http::field::set_cookie], "telora=abc");
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/api/command?x=1");
    EXPECT_EQ(seen.host, "127.0.0.1");
    EXPECT_FALSE(seen.origin.has_value());
    EXPECT_EQ(seen.remoteAddress, "127.0.0.1");
}

TEST(PhoneServer, RefusesRequestsPastItsBoundsBeforeTheHandler) {
    std::atomic<int> handled{0};
    PhoneServer server([&](const PhoneRequest&) {
        ++handled;
        return PhoneResponse{};
    });
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    const struct {
        const char* name;
        std::string body;
        std::string header;
        int fields;
        int status;
    } cases[] = {
        {"body past the limit", std::string(PhoneServer::kBodyLimitBytes + 1, 'x'), "", 1, 413},
        {"headers past the limit", "", std::string(PhoneServer::kHeaderLimitBytes + 1, 'h'), 1, 431},
        // Short fields, more of them than the limit holds: each read of the
        // server's holds only part of them.
        {"headers past the limit in many fields", "", std::string(100, 'h'), 100, 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(port);
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.Send(http::verb::post, "/", c.body, c.header, c.fields).result_int(), c.status);
    }
    EXPECT_EQ(handled.load(), 0);
}

// The request time bounds the whole request, not the pause between two of
// its bytes: a peer that sends a byte now and then must not keep one of the
// few workers for ever.
TEST(PhoneServer, APeerThatDribblesARequestIsClosedWhenTheRequestTimeIsUp) {
    std::atomic<int> handled{0};
    constexpr DWORD kRequestTimeoutMs = 500;
    PhoneServer server(
        [&](const PhoneRequest&) {
            ++handled;
            return PhoneResponse{};
        },
        kRequestTimeoutMs);
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    Client client(port);
    ASSERT_TRUE(client.connected());
    // 300 bytes at 40 ms: twenty times the request time before the bytes run out.
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(300, 'x');
    EXPECT_TRUE(client.DribbleUntilClosed(request, 40)) << "the server held the connection past its request time";
    EXPECT_EQ(handled.load(), 0);
}

TEST(PhoneServer, AnEventStreamCarriesItsFramesUntilItEndsAndAStopEndsItToo) {
    auto stream = std::make_shared<PhoneEventStream>();
    PhoneServer server([&](const PhoneRequest& request) {
        PhoneResponse response;
        if (request.target == "/api/events") response.stream = stream;
        return response;
    });
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);

    Client client(port);
    ASSERT_TRUE(client.connected());
    client.OpenEvents();
    const std::string frame = "event: text\ndata: {\"text\":\"CURRENTWINDOW:TRUE\"}\n\n";
    ASSERT_TRUE(stream->Push(frame));
    ASSERT_TRUE(client.ReadUntilContains(frame)) << client.received();
    EXPECT_EQ(client.received().rfind("HTTP/1.1 200 OK", 0), 0u) << client.received();
    EXPECT_NE(client.received().find("Content-Type: text/event-stream"), std::string::npos);

    // A stop ends the open stream: the phone sees the connection close.
    server.Stop();
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_TRUE(stream->ended());
    EXPECT_FALSE(stream->Push(frame));
}

// A stream that is told and closed at once (the link is busy): the page gets
// the whole frame before the close, though its end cuts the connection.
TEST(PhoneServer, AFinishedStreamDeliversWhatWasQueuedBeforeItCloses) {
    const std::string frame = "event: state\ndata: {\"busy\":\"serial\",\"linked\":false}\n\n" + std::string(100000, ':');
    PhoneServer server([&](const PhoneRequest&) {
        PhoneResponse response;
        response.stream = std::make_shared<PhoneEventStream>();
        response.stream->Push(frame);
        response.stream->Finish();
        return response;
    });
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    Client client(port);
    ASSERT_TRUE(client.connected());
    client.OpenEvents();
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_NE(client.received().find(frame), std::string::npos) << client.received().size();
}

// Browsers keep idle connections open; the program's exit must not wait for
// them to time out.
TEST(PhoneServer, AStopEndsAnIdleKeptAliveConnectionAtOnce) {
    PhoneServer server([](const PhoneRequest&) { return PhoneResponse{}; });
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    Client client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_EQ(client.Send(http::verb::get, "/").result(), http::status::ok);

    const UniqueHandle stopped(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread stopper([&] {
        server.Stop();
        ::SetEvent(stopped.get());
    });
    EXPECT_EQ(::WaitForSingleObject(stopped.get(), PhoneServer::kRequestTimeoutMs / 4), WAIT_OBJECT_0)
        << "the stop waited for the idle connection's read";
    stopper.join();
    EXPECT_TRUE(client.ClosedByServer());
}

// A page that goes away ends its stream long before a ping would have found
// out, so the link is free for the next handset.
TEST(PhoneServer, APageThatClosesItsConnectionEndsItsStreamWithoutWaitingForAPing) {
    auto stream = std::make_shared<PhoneEventStream>();
    const UniqueHandle ended(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    stream->OnEnded([&ended] { ::SetEvent(ended.get()); });
    PhoneServer server([&](const PhoneRequest&) {
        PhoneResponse response;
        response.stream = stream;
        return response;
    });
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    {
        Client client(port);
        ASSERT_TRUE(client.connected());
        client.OpenEvents();
        ASSERT_TRUE(client.ReadUntilContains("\r\n\r\n"));
    }
    EXPECT_EQ(::WaitForSingleObject(ended.get(), PhoneServer::kPingMs / 3), WAIT_OBJECT_0);
}


// Whatever answers, the page may not be framed by another site (a decoy over
// "Unpair"), sniffed into another type, cached or named in a referrer.
TEST(PhoneServer, EveryResponseCarriesTheSecurityHeaders) {
    const UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const UniqueHandle allBusy(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<size_t> busy{0};
    PhoneServer server([&](const PhoneRequest& request) {
        PhoneResponse response;
        if (request.target == "/busy") {
            // Held in the handler: a place no newcomer may take.
            if (++busy == PhoneServer::kPeerConnectionLimit) ::SetEvent(allBusy.get());
            ::WaitForSingleObject(release.get(), 2 * PhoneServer::kRequestTimeoutMs);
        } else if (request.target == "/api/events") {
            response.stream = std::make_shared<PhoneEventStream>();
        } else if (request.target == "/api/state") {
            response.contentType = "application/json";
            response.body = "{}";
        } else if (request.target == "/app.js") {
            response.headers.push_back({"Cache-Control", "max-age=60"});
        }
        return response;
    });
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    // Fills what one address may hold with requests in the handler, so that
    // the next one is refused.
    std::vector<std::unique_ptr<Client>> crowd;
    for (size_t i = 0; i < PhoneServer::kPeerConnectionLimit; ++i) {
        crowd.push_back(std::make_unique<Client>(port, "127.0.0.2"));
        ASSERT_TRUE(crowd.back()->connected());
        crowd.back()->SendRaw("GET /busy HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // The handlers are let go however the test ends, before the server stops.
    struct Releaser {
        HANDLE event;
        ~Releaser() { ::SetEvent(event); }
    } releaser{release.get()};
    ASSERT_EQ(::WaitForSingleObject(allBusy.get(), PhoneServer::kRequestTimeoutMs), WAIT_OBJECT_0);
    const struct {
        const char* name;
        const char* from;
        std::string request;
        const char* status;
        const char* cacheControl;
    } cases[] = {
        {"a page file", "127.0.0.1", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "200", "no-store"},
        {"an API answer", "127.0.0.1", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "200", "no-store"},
        {"a file the handler lets be cached", "127.0.0.1", "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "200", "max-age=60"},
        {"the event stream's head", "127.0.0.1", "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "200",
         "no-store"},
        {"a bad request", "127.0.0.1", "GET\r\n\r\n", "400", "no-store"},
        {"a body past the bound", "127.0.0.1",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n", "413", "no-store"},
        {"headers past the bound", "127.0.0.1",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(PhoneServer::kHeaderLimitBytes, 'h') +
             "\r\n\r\n",
         "431", "no-store"},
        // Turned away unasked.
        {"one connection too many", "127.0.0.2", "", "503", "no-store"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(port, c.from);
        ASSERT_TRUE(client.connected());
        client.SendRaw(c.request);
        ASSERT_TRUE(client.ReadUntilContains("\r\n\r\n")) << client.received();
        const std::string head = client.received().substr(0, client.received().find("\r\n\r\n") + 2);
        EXPECT_EQ(head.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << head;
        const std::string expected[] = {
            "Content-Security-Policy: default-src 'self'; img-src 'self' data: blob:; media-src 'self' data: blob:; "
            "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'\r\n",
            "X-Frame-Options: DENY\r\n",
            "X-Content-Type-Options: nosniff\r\n",
            "Referrer-Policy: no-referrer\r\n",
            std::string("Cache-Control: ") + c.cacheControl + "\r\n",
        };
        for (const std::string& header : expected) EXPECT_NE(head.find(header), std::string::npos) << header << head;
        EXPECT_EQ(head.find("Cache-Control:"), head.rfind("Cache-Control:")) << "two of them: " << head;
    }
}

// A device on the network that opens connection after connection (idle, as
// a scanner or a stuck browser does) holds no place that anyone else needs:
// a newcomer takes the place of the connection that has waited longest,
// among its own address's past that address's limit, else among those of an
// address that holds more than it does.
TEST(PhoneServer, ANewcomerTakesThePlaceOfTheLongestIdleConnection) {
    PhoneServer server([](const PhoneRequest&) { return PhoneResponse{}; });
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<Client>> held;
    const auto served = [port, &held](const char* from) {
        held.push_back(std::make_unique<Client>(port, from));
        held.back()->SendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return held.back()->ReadUntilContains("\r\n\r\n") && held.back()->received().rfind("HTTP/1.1 200", 0) == 0;
    };
    // Every place, kept alive and idle: 6 + 6 + 4.
    const char* const crowd[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (size_t i = 0; i < PhoneServer::kConnectionLimit; ++i) {
        ASSERT_TRUE(served(crowd[i / PhoneServer::kPeerConnectionLimit])) << i;
    }
    // A phone that holds nothing: the oldest of the first address makes room.
    EXPECT_TRUE(served("127.0.0.9")) << "an idle crowd shut a newcomer out";
    EXPECT_TRUE(held.front()->ClosedByServer());
    // One more from a full address: its own oldest goes, not another's.
    EXPECT_TRUE(served("127.0.0.3"));
    EXPECT_TRUE(held[PhoneServer::kPeerConnectionLimit]->ClosedByServer());
    // From an address that holds fewer: the longest idle of those that hold more.
    EXPECT_TRUE(served("127.0.0.4"));
    EXPECT_TRUE(held[1]->ClosedByServer());
}

// A kept-alive connection holds its place only for a while: idle between
// requests, or in all, however often it asks.
TEST(PhoneServer, AKeptAliveConnectionEndsWhenIdleAndWhenItsLifeIsOver) {
    constexpr DWORD kIdleMs = 300;
    constexpr DWORD kLifeMs = 1500;
    PhoneServer server([](const PhoneRequest&) { return PhoneResponse{}; }, PhoneServer::kRequestTimeoutMs,
                       PhoneServer::kWriteTimeoutMs, kIdleMs, kLifeMs);
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    {
        Client idle(port);
        ASSERT_TRUE(idle.connected());
        ASSERT_EQ(idle.Send(http::verb::get, "/").result(), http::status::ok);
        // Closed long before the request time would have.
        const DWORD wait = PhoneServer::kRequestTimeoutMs / 2;
        ::setsockopt(idle.socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait),
                     sizeof wait);
        EXPECT_TRUE(idle.ClosedByServer()) << "an idle kept-alive connection held its place";
    }
    Client busy(port);
    ASSERT_TRUE(busy.connected());
    int answers = 0;
    bool ended = false;
    // A request well within the idle time, again and again: past the life
    // the answer says the connection ends, or the server closes it while
    // it waits for the next request.
    while (answers < 100 && !ended) {
        const auto response = busy.Send(http::verb::get, "/");
        if (response.result() != http::status::ok) {
            ended = busy.ClosedByServer();
            break;
        }
        ++answers;
        ended = !response.keep_alive() && busy.ClosedByServer();
        ::Sleep(kIdleMs / 3);
    }
    EXPECT_TRUE(ended) << "a connection that kept asking outlived its life: " << answers << " answers";
    EXPECT_GE(answers, 2) << "closed as if idle";
}

// A client that reuses an idle connection at the moment the server gives up
// on it loses its request: a kept-alive answer tells the idle time, and the
// connection is still there for a request sent a second before it is up, as
// Firefox and Node send them.
TEST(PhoneServer, AKeptAliveAnswerTellsAnIdleTimeTheConnectionKeeps) {
    constexpr DWORD kIdleMs = 3000;
    struct Case {
        DWORD lifeMs;
        std::vector<std::string> told;  // any of these
        bool asksAgain;
    };
    // Near the end of its life a connection tells no more than the life leaves.
    for (const Case& c : {Case{60000, {"timeout=3"}, true}, Case{1500, {"timeout=1", "timeout=0"}, false}}) {
        PhoneServer server([](const PhoneRequest&) { return PhoneResponse{}; }, PhoneServer::kRequestTimeoutMs,
                           PhoneServer::kWriteTimeoutMs, kIdleMs, c.lifeMs);
        const int port = server.Start(kFirstPort, kLastPort);
        ASSERT_NE(port, 0);
        Client client(port);
        ASSERT_TRUE(client.connected());
        const auto first = client.Send(http::verb::get, "/");
        ASSERT_EQ(first.result(), http::status::ok);
        ASSERT_TRUE(first.keep_alive() || !c.asksAgain);
        if (!first.keep_alive()) continue;
        const std::string hint(first[http::field::keep_alive]);
        EXPECT_NE(std::find(c.told.begin(), c.told.end(), hint), c.told.end()) << "life " << c.lifeMs << ": " << hint;
        if (!c.asksAgain) continue;
        ::Sleep(kIdleMs - 1000);
        EXPECT_EQ(client.Send(http::verb::get, "/").result(), http::status::ok) << "closed within the idle time it told";
    }
}

// A phone that stops reading with its TCP window at zero (asleep, or out of
// range) must not hold a worker for ever: the write gives up and the stream
// ends, so its owner frees the link.
TEST(PhoneServer, AStreamWhosePeerReadsNothingEndsWhenAWriteMakesNoProgress) {
    auto stream = std::make_shared<PhoneEventStream>();
    const UniqueHandle ended(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    stream->OnEnded([&ended] { ::SetEvent(ended.get()); });
    constexpr DWORD kWriteTimeoutMs = 300;
    PhoneServer server(
        [&](const PhoneRequest&) {
            PhoneResponse response;
            response.stream = stream;
            return response;
        },
        PhoneServer::kRequestTimeoutMs, kWriteTimeoutMs);
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    Client client(port, "127.0.0.1", 4096);
    ASSERT_TRUE(client.connected());
    client.OpenEvents();
    ASSERT_TRUE(client.ReadUntilContains("\r\n\r\n"));
    // More than the sockets' buffers hold, in a few frames: the queue never
    // overflows, only the write waits.
    const std::string frame = "data: " + std::string(1 << 20, 'x') + "\n\n";
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(stream->Push(frame)) << i;
    EXPECT_EQ(::WaitForSingleObject(ended.get(), 20 * kWriteTimeoutMs), WAIT_OBJECT_0)
        << "a write to a peer that reads nothing held the stream";
}

// Stop cuts the sockets of connections whose workers may be ending at that
// moment: it must cut theirs, never a socket that took a closed one's handle.
TEST(PhoneServer, AStopCutsOnlyItsOwnSocketsWhileTheirWorkersEnd) {
    PhoneServer server([](const PhoneRequest&) { return PhoneResponse{}; });
    const int port = server.Start(kFirstPort, kLastPort);
    ASSERT_NE(port, 0);
    Client client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_EQ(client.Send(http::verb::get, "/").result(), http::status::ok);

    // Sockets of this process that are not the server's, opened while the
    // stop is under way.
    net::io_context io;
    tcp::acceptor listener(io, {net::ip::make_address("127.0.0.1"), 0});
    std::vector<std::unique_ptr<tcp::socket>> others;
    bool hooked = false;
    server.BeforeStopCutsForTests([&] {
        if (std::exchange(hooked, true)) return;
        // The page goes: the connection's worker ends on its own.
        beast::error_code error;
        client.socket().shutdown(tcp::socket::shutdown_send, error);
        ASSERT_TRUE(client.ClosedByServer());
        for (int i = 0; i < 4; ++i) {
            others.push_back(std::make_unique<tcp::socket>(io));
            others.back()->connect(listener.local_endpoint(), error);
            others.push_back(std::make_unique<tcp::socket>(io));
            listener.accept(*others.back(), error);
        }
    });
    server.Stop();
    ASSERT_TRUE(hooked);
    ASSERT_EQ(others.size(), 8u);
    for (size_t i = 0; i < others.size(); i += 2) {
        beast::error_code error;
        const char sent = 'a';
        net::write(*others[i], net::buffer(&sent, 1), error);
        EXPECT_FALSE(error) << "a socket of this process was cut by the stop: " << error.message();
        char got = 0;
        if (!error) net::read(*others[i + 1], net::buffer(&got, 1), error);
        EXPECT_FALSE(error) << "a socket of this process was cut by the stop: " << error.message();
        EXPECT_EQ(got, sent);
    }
}

}  // namespace
}  // namespace telora
