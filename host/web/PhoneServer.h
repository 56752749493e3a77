// The phone remote's HTTP server: it listens on the first free port of a few,
// serves each connection on a worker of its own (a bounded number of them),
// hands every request to one handler, and keeps a response that is an event
// stream open, writing what the stream is given until it ends or the phone
// goes. Every input is bounded: the request line and headers, the body, the
// time a connection may take to send a request, may stay idle between two and
// may live, the time a write may wait for a peer that reads nothing, and the
// connections one peer may hold.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Handles.h"
#include "common/Signal.h"
#include "common/Worker.h"

namespace telora {

struct PhoneRequest {
    std::string method;
    std::string target;         // path and query, as sent
    std::string host;           // the Host header
    std::optional<std::string> origin;
    std::string authorization;  // the Authorization header, empty when none: the phone's token
    std::string viewKey;        // the X-Telora-View header, empty when none: the pairing view's key
    std::string userAgent;      // the User-Agent header, empty when none
    std::string remoteAddress;  // dotted IPv4 (or IPv6 text) of the peer
    std::string body;
};

// An event stream's feed: the handler keeps one, the server writes what it
// is given. Frames are complete server-sent events ("event: ...\ndata: ...\n\n").
class PhoneEventStream {
public:
    // Frames waiting for a phone that reads slowly, at most; past it the
    // stream ends, and the phone reconnects and starts afresh.
    static constexpr size_t kQueueLimit = 256;

    PhoneEventStream();
    // false when the stream has ended or its queue is full (it ends then).
    bool Push(std::string frame);
    // Ends the stream at once: the server closes the connection.
    void End();
    // Ends the stream once what is queued has gone out.
    void Finish();
    bool ended() const { return ended_.raised(); }
    // Called once, on the thread that ends the stream: its owner, or the
    // server's worker once it stops writing. A stream that overflows ends
    // at once but tells only from the server's worker, since the push that
    // overflowed it may come from a thread that holds what the listener
    // needs (the host's sending threads).
    void OnEnded(std::function<void()> listener);
    // The server's side: called at once on the thread that ends the stream
    // (an End, or the Push that overflows it), so that a write blocked on a
    // phone that reads nothing is cut short; it must not wait. It runs under
    // the stream's lock: once cleared, it runs no more.
    void OnEnding(std::function<void()> cut);

    // The server's side: the next frame; nothing after the wait, or once ended
    // (ended() tells which).
    std::optional<std::string> Next(DWORD waitMs);

private:
    mutable std::mutex lock_;
    std::deque<std::string> frames_;  // under lock_
    bool finishing_ = false;          // under lock_
    std::function<void()> onEnded_;   // under lock_; taken by the first End
    std::function<void()> onEnding_;  // under lock_
    UniqueHandle ready_;              // set while frames_ holds one, or finishing
    Signal ended_;
};

struct PhoneResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set: the response is this event stream, written until it ends.
    std::shared_ptr<PhoneEventStream> stream;
};

// Each connection has a worker thread of its own, and its times are bounded
// by hand rather than by Beast's asynchronous tcp_stream and its
// expires_after: the handlers block (a command waits for room in the
// reader's queue, a stream waits on its frames' event), which would need a
// pool of threads beside an io_context all the same, and the choice of the
// connection that makes room wants every connection's phase under one lock,
// which the workers keep at no cost. The bounds are the same either way: a
// deadline for the whole request, one for its first byte, one for the
// connection's life, and a send time-out for every write.
class PhoneServer {
public:
    using Handler = std::function<PhoneResponse(const PhoneRequest&)>;

    // Connections served at once; a phone needs two (its stream and a
    // request), the PC's browser a few more.
    static constexpr size_t kConnectionLimit = 16;
    // Connections one address may hold (its event stream aside): as many as
    // a browser opens to one site, so that only a crowd meets it.
    static constexpr size_t kPeerConnectionLimit = 6;
    // No address is favoured: any program of the PC speaks from 127.0.0.1,
    // and anyone on the LAN can take the phone's last address. Room is made
    // instead: a connection past a limit takes the place of the one that has
    // waited longest (for its next request, or for the peer to take its
    // answer) among those of its own address, or, when all places are
    // taken, of an address that holds more than it. A connection that runs
    // its handler or carries an event stream (which only a token opens) is
    // never taken. So idle sockets hold nothing that a phone, a pairing or
    // the PC's view needs.
    static constexpr size_t kBodyLimitBytes = 4096;
    static constexpr size_t kHeaderLimitBytes = 8192;
    // A connection that sends no whole request in this time is closed,
    // however the bytes are spread over it.
    static constexpr DWORD kRequestTimeoutMs = 20000;
    // A kept-alive connection whose next request does not begin in this time
    // is closed: browsers open a new one when they need it.
    static constexpr DWORD kIdleTimeoutMs = 5000;
    // A connection's whole life, its event stream aside: past it, the answer
    // it gets closes it, and no request is waited for beyond it.
    static constexpr DWORD kConnectionLifeMs = 60000;
    // An idle event stream gets a comment this often, so that a phone that
    // has gone is noticed.
    static constexpr DWORD kPingMs = 15000;
    // How often an idle stream looks whether its page has gone.
    static constexpr DWORD kCloseCheckMs = 1000;
    // A write that the peer has not taken in this time (not all of it in
    // the socket's buffer) ends its connection: a peer that reads nothing
    // does not keep a worker.
    static constexpr DWORD kWriteTimeoutMs = 10000;

    // The time-outs: shorter in tests, which wait for such closes.
    explicit PhoneServer(Handler handler, DWORD requestTimeoutMs = kRequestTimeoutMs,
                         DWORD writeTimeoutMs = kWriteTimeoutMs, DWORD idleTimeoutMs = kIdleTimeoutMs,
                         DWORD connectionLifeMs = kConnectionLifeMs);
    ~PhoneServer();
    PhoneServer(const PhoneServer&) = delete;
    PhoneServer& operator=(const PhoneServer&) = delete;

    // Listens on every interface, on the first free port from first to last;
    // the port, or 0 when none was free.
    int Start(int firstPort, int lastPort);
    // Stops listening, ends every connection and waits for their workers.
    void Stop();
    int port() const { return port_.load(); }

    // Tests only: called by Stop for each connection just before it cuts the
    // connection's socket, which its worker may be ending at that moment.
    void BeforeStopCutsForTests(std::function<void()> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::atomic<int> port_{0};
};

}  // namespace telora
