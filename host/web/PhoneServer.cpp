#include "host/web/PhoneServer.h"

#include <algorithm>
#include <map>
#include <string>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace telora {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Sent with every response, the server's own refusals and the event stream's
// head too: no other site may frame a page of ours (a decoy over "Unpair") or
// load what it does not say it is, and nothing is cached or named in a
// referrer. A handler may set its own Cache-Control.
constexpr std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'self'; img-src 'self' data: blob:; media-src 'self' data: blob:; object-src 'none'; "
     "base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

template <class Message>
void SetSecurityHeaders(Message& message) {
    for (const auto& header : kSecurityHeaders) message.set(header.first, header.second);
}

// The reply to a request the server itself refuses, before the handler.
void WriteRefusal(tcp::socket& socket, http::status status) {
    http::response<http::string_body> refusal{status, 11};
    SetSecurityHeaders(refusal);
    refusal.set(http::field::content_type, "text/plain; charset=utf-8");
    refusal.set(http::field::connection, "close");
    refusal.body() = std::string(http::obsolete_reason(status));
    refusal.prepare_payload();
    beast::error_code ignored;
    http::write(socket, refusal, ignored);
}

// The peer's address as PhoneRequest gives it; empty when it is gone.
std::string PeerOf(const tcp::socket& socket) {
    beast::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    return error ? std::string() : peer.address().to_string();
}

void SetSendTimeout(tcp::socket& socket, DWORD timeoutMs) {
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                 sizeof timeoutMs);
}

// Ends what the socket's worker waits for, from another thread: shut down,
// not closed, as its worker still uses it. A shutdown alone does not end a
// blocked write or read (Wine): the cancel does.
void Cut(tcp::socket& socket) {
    const SOCKET handle = socket.native_handle();
    ::shutdown(handle, SD_BOTH);
    ::CancelIoEx(reinterpret_cast<HANDLE>(handle), nullptr);
}

std::string HeaderOf(const http::request<http::string_body>& request, http::field field) {
    const auto found = request.find(field);
    return found == request.end() ? std::string() : std::string(found->value());
}

}  // namespace

PhoneEventStream::PhoneEventStream() : ready_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

bool PhoneEventStream::Push(std::string frame) {
    if (ended_.raised()) return false;
    std::lock_guard<std::mutex> hold(lock_);
    if (finishing_) return false;
    if (frames_.size() < kQueueLimit) {
        frames_.push_back(std::move(frame));
        ::SetEvent(ready_.get());
        return true;
    }
    // A phone this far behind has gone in all but name: the stream ends here,
    // and the server's worker, its write cut short, tells its owner.
    ended_.store(1);
    if (onEnding_) onEnding_();
    return false;
}

void PhoneEventStream::End() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ended_.store(1);
        if (onEnding_) onEnding_();
        listener = std::move(onEnded_);
        onEnded_ = nullptr;
    }
    if (listener) listener();
}

void PhoneEventStream::OnEnding(std::function<void()> cut) {
    std::lock_guard<std::mutex> hold(lock_);
    onEnding_ = std::move(cut);
}

void PhoneEventStream::Finish() {
    std::lock_guard<std::mutex> hold(lock_);
    finishing_ = true;
    ::SetEvent(ready_.get());
}

void PhoneEventStream::OnEnded(std::function<void()> listener) {
    std::lock_guard<std::mutex> hold(lock_);
    onEnded_ = std::move(listener);
}

std::optional<std::string> PhoneEventStream::Next(DWORD waitMs) {
    const HANDLE wakes[] = {ready_.get(), ended_.event()};
    ::WaitForMultipleObjects(2, wakes, FALSE, waitMs);
    bool finished = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (ended_.raised()) return std::nullopt;
        if (!frames_.empty()) {
            std::string frame = std::move(frames_.front());
            frames_.pop_front();
            if (frames_.empty() && !finishing_) ::ResetEvent(ready_.get());
            return frame;
        }
        finished = finishing_;
    }
    if (finished) End();
    return std::nullopt;
}

namespace {

// Whether the peer has closed (or reset) the connection, without taking
// anything it sent: a stream's peer only listens.
bool PeerHasClosed(SOCKET socket) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval now{0, 0};
    if (::select(0, &readable, nullptr, nullptr, &now) != 1) return false;
    char byte = 0;
    return ::recv(socket, &byte, 1, MSG_PEEK) <= 0;
}

}  // namespace

struct PhoneServer::Impl {
    // What a connection's worker is doing, for the choice of the one that
    // makes room: only one that waits on its peer may be taken.
    enum class Phase {
        Waiting,    // for the next request, or for the rest of one
        Handling,   // in the handler
        Answering,  // writing the answer, as fast as the peer takes it
        Streaming,  // carrying an event stream: its own, never taken
    };
    struct Connection {
        explicit Connection(net::io_context& io) : socket(io) {}
        // Closed only with the record, once its worker has ended (Reap, Stop,
        // under lock): whoever cuts it under lock cuts this socket, never
        // one that took its handle after a close.
        tcp::socket socket;
        std::string peer;  // its address, as PhoneRequest gives it
        // The stream it writes, so that a stop can end it.
        std::shared_ptr<PhoneEventStream> stream;
        Phase phase = Phase::Waiting;  // under lock; written by its worker
        ULONGLONG since = 0;           // under lock: when the phase began (GetTickCount64)
        // Under lock; set by the accepting thread, which cut the socket to
        // make room: its worker ends at its next look.
        bool evicted = false;
        Worker worker;
    };

    Impl(Handler h, DWORD requestMs, DWORD writeMs, DWORD idleMs, DWORD lifeMs)
        : handler(std::move(h)),
          requestTimeoutMs(requestMs),
          writeTimeoutMs(writeMs),
          idleTimeoutMs(idleMs),
          connectionLifeMs(lifeMs) {}

    DWORD AcceptLoop();
    DWORD Serve(Connection& connection);
    // Reads one request into the parser: its first byte by firstByte, the
    // whole of it by deadline (GetTickCount64).
    void ReadRequest(tcp::socket& socket, beast::flat_buffer& buffer, http::request_parser<http::string_body>& parser,
                     ULONGLONG firstByte, ULONGLONG deadline, beast::error_code& error);
    void WriteStream(Connection& connection, const std::shared_ptr<PhoneEventStream>& stream);
    // Drops the records of connections whose worker has ended.
    void Reap();
    // Under lock: whether a connection from the address may be served now,
    // another one cut to make room if need be.
    bool Admit(const std::string& peer);
    // The connection's worker enters a phase; false when the connection was
    // taken to make room (the worker ends).
    bool Enter(Connection& connection, Phase phase);

    Handler handler;
    const DWORD requestTimeoutMs;
    const DWORD writeTimeoutMs;
    const DWORD idleTimeoutMs;
    const DWORD connectionLifeMs;
    net::io_context io;
    std::unique_ptr<tcp::acceptor> acceptor;
    Signal stopping;
    std::mutex lock;
    std::list<std::unique_ptr<Connection>> connections;  // under lock
    std::function<void()> beforeStopCuts;                // tests only
    Worker accepting;
};

bool PhoneServer::Impl::Admit(const std::string& peer) {
    size_t all = 0;
    std::map<std::string, size_t> held;  // by address, streams aside
    for (const auto& connection : connections) {
        if (connection->evicted) continue;
        ++all;
        if (connection->phase != Phase::Streaming) ++held[connection->peer];
    }
    const size_t own = held[peer];
    if (own < kPeerConnectionLimit && all < kConnectionLimit) return true;
    // Past its own address's limit it takes that address's place; past the
    // limit of all, the place of an address that holds more than it does.
    const bool ownLimit = own >= kPeerConnectionLimit;
    Connection* victim = nullptr;
    for (const auto& connection : connections) {
        if (connection->evicted) continue;
        if (connection->phase != Phase::Waiting && connection->phase != Phase::Answering) continue;
        const bool candidate = ownLimit ? connection->peer == peer : held[connection->peer] > own;
        if (candidate && (!victim || connection->since < victim->since)) victim = connection.get();
    }
    if (!victim) return false;
    victim->evicted = true;
    Cut(victim->socket);
    return true;
}

bool PhoneServer::Impl::Enter(Connection& connection, Phase phase) {
    std::lock_guard<std::mutex> hold(lock);
    if (connection.evicted) return false;
    connection.phase = phase;
    connection.since = ::GetTickCount64();
    return true;
}

void PhoneServer::Impl::Reap() {
    std::lock_guard<std::mutex> hold(lock);
    for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->worker.WaitForEnd(0)) {
            (*it)->worker.Join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

DWORD PhoneServer::Impl::AcceptLoop() {
    while (!stopping.raised()) {
        auto connection = std::make_unique<Connection>(io);
        beast::error_code error;
        acceptor->accept(connection->socket, error);
        if (stopping.raised()) break;
        if (error) continue;
        Reap();
        // Every write waits for the peer this long at most.
        SetSendTimeout(connection->socket, writeTimeoutMs);
        // Every write is a whole answer or a whole event: held back until
        // the peer acknowledged the last one (a phone delays its
        // acknowledgements up to a fifth of a second), a slide event that
        // follows another would wait for nothing.
        beast::error_code noDelay;
        connection->socket.set_option(tcp::no_delay(true), noDelay);
        std::lock_guard<std::mutex> hold(lock);
        connection->peer = PeerOf(connection->socket);
        connection->since = ::GetTickCount64();
        if (!Admit(connection->peer)) {
            // Over the limit the newest is turned away at once; the refusal
            // goes out only if it fits the socket's buffer, as no peer may
            // keep the accepting thread waiting.
            beast::error_code ignored;
            connection->socket.non_blocking(true, ignored);
            WriteRefusal(connection->socket, http::status::service_unavailable);
            continue;
        }
        Connection* serving = connection.get();
        connections.push_back(std::move(connection));
        if (!serving->worker.Start([this, serving](const StopFlag&) { return Serve(*serving); })) {
            connections.pop_back();
        }
    }
    return 0;
}

void PhoneServer::Impl::ReadRequest(tcp::socket& socket, beast::flat_buffer& buffer,
                                    http::request_parser<http::string_body>& parser, ULONGLONG firstByte,
                                    ULONGLONG deadline, beast::error_code& error) {
    // The receives are ours, not Beast's: a receive time-out alone bounds only
    // the pause between two bytes, and Beast's reads wait for a whole header
    // over many receives, so a peer that sends a byte now and then would keep
    // the worker for ever. Each receive waits only for what is left of the
    // time. And Beast bounds the header only within one call of put: a header
    // that comes in pieces, a few fields each, would grow without end, so the
    // header's bytes are counted here.
    size_t headerBytes = 0;
    while (!parser.is_done()) {
        if (buffer.size() > 0) {
            const bool inHeader = !parser.is_header_done();
            const size_t used = parser.put(buffer.data(), error);
            buffer.consume(used);
            if (inHeader) headerBytes += used;
            if (inHeader && headerBytes + (parser.is_header_done() ? 0 : buffer.size()) > kHeaderLimitBytes) {
                error = http::error::header_limit;
                return;
            }
            if (error == http::error::need_more) {
                error = {};
            } else if (error || parser.is_done()) {
                return;
            } else if (used > 0) {
                continue;
            }
        }
        const ULONGLONG now = ::GetTickCount64();
        // An idle connection has less time than one whose request has begun.
        const ULONGLONG until = parser.got_some() || buffer.size() > 0 ? deadline : std::min(firstByte, deadline);
        if (now >= until) {
            error = net::error::timed_out;
            return;
        }
        const size_t room = std::min<size_t>(buffer.max_size() - buffer.size(), 4096);
        if (room == 0) {
            error = http::error::buffer_overflow;
            return;
        }
        const DWORD left = static_cast<DWORD>(until - now);
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&left),
                     sizeof left);
        const size_t got = socket.read_some(buffer.prepare(room), error);
        if (error == net::error::eof) {
            // The peer is done sending: what came is all there is.
            if (parser.got_some()) {
                error = {};
                parser.put_eof(error);
            } else {
                error = http::error::end_of_stream;
            }
            return;
        }
        if (error) return;
        buffer.commit(got);
    }
}

DWORD PhoneServer::Impl::Serve(Connection& connection) {
    tcp::socket& socket = connection.socket;
    beast::error_code error;
    const std::string& remoteAddress = connection.peer;

    beast::flat_buffer buffer{kHeaderLimitBytes + kBodyLimitBytes};
    const ULONGLONG lifeEnd = ::GetTickCount64() + connectionLifeMs;
    while (!stopping.raised()) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(kHeaderLimitBytes));
        parser.body_limit(kBodyLimitBytes);
        // A peer that sends nothing, or too slowly, does not keep a worker:
        // the times run from the connection, or from the last answer, and
        // none past the connection's life.
        const ULONGLONG now = ::GetTickCount64();
        if (!Enter(connection, Phase::Waiting)) break;
        ReadRequest(socket, buffer, parser, std::min(now + idleTimeoutMs, lifeEnd),
                    std::min(now + requestTimeoutMs, lifeEnd), error);
        if (error == http::error::body_limit) {
            WriteRefusal(socket, http::status::payload_too_large);
            break;
        }
        if (error == http::error::header_limit || error == http::error::buffer_overflow) {
            WriteRefusal(socket, http::status::request_header_fields_too_large);
            break;
        }
        if (error == http::error::end_of_stream || error) {
            if (error != http::error::end_of_stream && error != net::error::connection_reset &&
                error != net::error::timed_out && !stopping.raised()) {
                WriteRefusal(socket, http::status::bad_request);
            }
            break;
        }
        // Taken to make room since: nothing more is said. (Only a whole
        // request takes the lock: a stop holds it while it cuts.)
        if (!Enter(connection, Phase::Handling)) break;
        const http::request<http::string_body>& message = parser.get();
        PhoneRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.host = HeaderOf(message, http::field::host);
        if (message.find(http::field::origin) != message.end()) request.origin = HeaderOf(message, http::field::origin);
        // Cookies are not read at all: the token comes only in its header.
        request.authorization = HeaderOf(message, http::field::authorization);
        const auto viewKey = message.find("X-Telora-View");
        if (viewKey != message.end()) request.viewKey = std::string(viewKey->value());
        request.userAgent = HeaderOf(message, http::field::user_agent);
        request.remoteAddress = remoteAddress;
        request.body = message.body();

        PhoneResponse answer = handler(request);
        if (answer.stream) {
            WriteStream(connection, answer.stream);
            break;
        }
        if (!Enter(connection, Phase::Answering)) break;
        http::response<http::string_body> response{static_cast<http::status>(answer.status), message.version()};
        SetSecurityHeaders(response);
        response.set(http::field::content_type, answer.contentType);
        for (const auto& header : answer.headers) response.set(header.first, header.second);
        // Past its life the connection ends with this answer; the browser
        // opens another.
        const ULONGLONG answered = ::GetTickCount64();
        response.keep_alive(message.keep_alive() && answered < lifeEnd);
        if (response.keep_alive()) {
            // The idle time, told: a client that reads it (Firefox, Node)
            // stops reusing the connection before it is closed, not while
            // its next request is on the way and lost with it. Whole
            // seconds, rounded down, and never more than the life leaves.
            const ULONGLONG kept = std::min<ULONGLONG>(idleTimeoutMs, lifeEnd - answered);
            response.set(http::field::keep_alive, "timeout=" + std::to_string(kept / 1000));
        }
        response.body() = std::move(answer.body);
        response.prepare_payload();
        http::write(socket, response, error);
        if (error || !response.keep_alive()) break;
    }
    // The peer sees the end now; the socket is closed with its record.
    socket.shutdown(tcp::socket::shutdown_both, error);
    return 0;
}

void PhoneServer::Impl::WriteStream(Connection& connection, const std::shared_ptr<PhoneEventStream>& stream) {
    {
        std::lock_guard<std::mutex> hold(lock);
        connection.stream = stream;
        connection.phase = Phase::Streaming;
    }
    // Whoever ends the stream (its owner, an overflow, a stop) cuts a write
    // that waits on a phone that reads nothing: the worker then tells the
    // owner, now rather than after the write's time-out.
    stream->OnEnding([&connection] { Cut(connection.socket); });
    if (stopping.raised()) stream->End();
    static const std::string kHead = [] {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
        for (const auto& header : kSecurityHeaders) head += std::string(header.first) + ": " + header.second + "\r\n";
        return head + "X-Accel-Buffering: no\r\nConnection: close\r\n\r\n";
    }();
    beast::error_code error;
    net::write(connection.socket, net::buffer(kHead), error);
    ULONGLONG lastWrite = ::GetTickCount64();
    while (!error && !stream->ended()) {
        const std::optional<std::string> frame = stream->Next(kCloseCheckMs);
        if (frame) {
            net::write(connection.socket, net::buffer(*frame), error);
            lastWrite = ::GetTickCount64();
            continue;
        }
        if (stream->ended()) break;
        // A page that goes away closes its connection: the link is free
        // for the next handset within a second, not at the next ping.
        if (PeerHasClosed(connection.socket.native_handle())) break;
        if (::GetTickCount64() - lastWrite >= kPingMs) {
            net::write(connection.socket, net::buffer(std::string(": ping\n\n")), error);
            lastWrite = ::GetTickCount64();
        }
    }
    // A phone that went, or a stream that was ended: its owner learns of it.
    // Nothing cuts this connection once its worker has left it.
    stream->OnEnding(nullptr);
    stream->End();
}

PhoneServer::PhoneServer(Handler handler, DWORD requestTimeoutMs, DWORD writeTimeoutMs, DWORD idleTimeoutMs,
                         DWORD connectionLifeMs)
    : impl_(std::make_unique<Impl>(std::move(handler), requestTimeoutMs, writeTimeoutMs, idleTimeoutMs,
                                   connectionLifeMs)) {}

PhoneServer::~PhoneServer() { Stop(); }

int PhoneServer::Start(int firstPort, int lastPort) {
    if (impl_->accepting.recorded()) return port_.load();
    for (int candidate = firstPort; candidate <= lastPort; ++candidate) {
        auto acceptor = std::make_unique<tcp::acceptor>(impl_->io);
        beast::error_code error;
        const tcp::endpoint endpoint(net::ip::address_v4::any(), static_cast<unsigned short>(candidate));
        acceptor->open(endpoint.protocol(), error);
        if (error) continue;
        // Another program on the port must make us move on, not share it.
        ::BOOL exclusive = TRUE;
        ::setsockopt(acceptor->native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
        acceptor->bind(endpoint, error);
        if (error) continue;
        acceptor->listen(net::socket_base::max_listen_connections, error);
        if (error) continue;
        impl_->acceptor = std::move(acceptor);
        impl_->stopping.store(0);
        if (!impl_->accepting.Start([this](const StopFlag&) { return impl_->AcceptLoop(); })) {
            impl_->acceptor.reset();
            return 0;
        }
        port_.store(candidate);
        return candidate;
    }
    return 0;
}

void PhoneServer::Stop() {
    if (!impl_->accepting.recorded()) return;
    impl_->stopping.store(1);
    beast::error_code error;
    // Shut down, not closed, under the threads that use them: a blocked
    // accept or read returns, and each worker closes its own socket.
    ::shutdown(impl_->acceptor->native_handle(), SD_BOTH);
    impl_->acceptor->close(error);
    impl_->accepting.Join();
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        for (const auto& connection : impl_->connections) {
            if (connection->stream) connection->stream->End();
            if (impl_->beforeStopCuts) impl_->beforeStopCuts();
            // A browser keeps an idle connection open, and its worker
            // blocked in a read: the cut ends it, or the exit would wait for
            // the read's time-out. Its worker may be ending meanwhile: the
            // socket stays open until the record goes.
            Cut(connection->socket);
        }
    }
    std::list<std::unique_ptr<Impl::Connection>> ending;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        ending.swap(impl_->connections);
    }
    for (const auto& connection : ending) connection->worker.Join();
    impl_->acceptor.reset();
    port_.store(0);
}

void PhoneServer::BeforeStopCutsForTests(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->beforeStopCuts = std::move(hook);
}

}  // namespace telora
