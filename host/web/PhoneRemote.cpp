#include "host/web/PhoneRemote.h"

#include <nlohmann/json.hpp>

#include "host/web/HexText.h"
#include "host/web/PhoneCrypto.h"
#include "host/web/PhoneRequest.h"

namespace telora {
namespace {

using Json = nlohmann::json;

std::string Utf8Of(const std::wstring& text) {
    if (text.empty()) return {};
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                            nullptr, nullptr);
    std::string utf8(bytes > 0 ? static_cast<size_t>(bytes) : 0, '\0');
    if (bytes > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                              nullptr);
    }
    return utf8;
}

PhoneResponse JsonResponse(int status, const Json& body) {
    PhoneResponse response;
    response.status = status;
    response.contentType = "application/json";
    // Whatever a handset text holds, the reply is valid JSON: bad UTF-8 is
    // replaced, never thrown over.
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

PhoneResponse Status(int status, const char* error) { return JsonResponse(status, Json{{"error", error}}); }

std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// A phone paired under the old scheme holds its token in a cookie, which
// its browser would send on to any program on any port of this address: it
// is told to drop it.
constexpr char kDropOldCookie[] = "telora=; Max-Age=0; Path=/";

std::string NewViewKey(const RandomBytes& random) {
    unsigned char bytes[kTokenHexDigits / 2] = {};
    const bool filled = random ? random(bytes, sizeof bytes) : SystemRandomBytes(bytes, sizeof bytes);
    return filled ? LowerHex(bytes, sizeof bytes) : std::string();
}

constexpr char kPicturesPath[] = "/api/slides/";

bool IsViewPath(const std::string& path) {
    return path == "/api/pairing" || path == "/api/pairing/offer" || path == "/api/pairing/withdraw" ||
           path == "/api/unpair";
}

std::string StateJson(bool linked, bool busy) {
    Json state{{"linked", linked}};
    state["busy"] = busy ? Json("serial") : Json(nullptr);
    return state.dump();
}

}  // namespace

std::string EventFrame(const char* kind, const std::string& json) {
    return std::string("event: ") + kind + "\ndata: " + json + "\n\n";
}

std::string TextEventJson(const std::wstring& text) {
    return Json{{"text", Utf8Of(text)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

PhoneRemote::PhoneRemote(PhoneRemoteOptions options, RandomBytes random)
    : options_(std::move(options)),
      pairing_(random),
      viewKey_(IsLowerHex(options_.viewKey, kTokenHexDigits) ? options_.viewKey : NewViewKey(random)),
      pictures_(options_.slidePictures),
      server_([this](const PhoneRequest& request) { return Handle(request); }, options_.requestTimeoutMs) {}

PhoneRemote::~PhoneRemote() { Stop(); }

int PhoneRemote::Start(const std::string& savedTokenHash, int preferredPort) {
    if (!savedTokenHash.empty()) pairing_.Restore(savedTokenHash);
    // Without the watch the remote works as before, with no pictures.
    pictures_.Start([this](const std::string& eventJson) { TellPictures(eventJson); });
    if (preferredPort > 0 && preferredPort <= 65535) {
        if (const int port = server_.Start(preferredPort, preferredPort)) return port;
    }
    return server_.Start(options_.firstPort, options_.lastPort);
}

void PhoneRemote::Stop() {
    EndStream();
    pictures_.Stop();
    server_.Stop();
}

std::vector<std::string> PhoneRemote::ListLanAddresses() const {
    std::vector<std::string> lan = options_.lanAddresses ? options_.lanAddresses() : std::vector<std::string>{};
    std::lock_guard<std::mutex> hold(lanLock_);
    listedLan_ = lan;
    return lan;
}

HostKind PhoneRemote::ClassifyRequestHost(const std::string& host, int port) const {
    // Listing the adapters takes the system milliseconds (7 to 13 ms under
    // Wine), which no tap should wait for: the addresses listed last serve,
    // and a name not among them (the PC joined another network since) has
    // them listed again before it is refused. A loopback name needs none.
    std::vector<std::string> listed;
    {
        std::lock_guard<std::mutex> hold(lanLock_);
        listed = listedLan_;
    }
    const HostKind kind = ClassifyHost(host, port, listed);
    return kind != HostKind::Refused ? kind : ClassifyHost(host, port, ListLanAddresses());
}

std::string PhoneRemote::Address() const {
    const std::vector<std::string> lan = ListLanAddresses();
    const std::string host = lan.empty() ? std::string("127.0.0.1") : lan.front();
    return "http://" + host + ":" + std::to_string(port()) + "/";
}

std::optional<PairedPhone> PhoneRemote::pairedPhone() const {
    std::lock_guard<std::mutex> hold(phoneLock_);
    return pairedPhone_;
}

bool PhoneRemote::ViewKeyMatches(const std::string& key) const {
    return !viewKey_.empty() && SameSecretText(key, viewKey_);
}

void PhoneRemote::NotePhone(const PhoneRequest& request) {
    PairedPhone phone{request.remoteAddress, BrowserName(request.userAgent)};
    std::lock_guard<std::mutex> hold(phoneLock_);
    pairedPhone_ = std::move(phone);
}

PhoneResponse PhoneRemote::Handle(const PhoneRequest& request) {
    if (!IsLoopback(request.remoteAddress)) {
        std::lock_guard<std::mutex> hold(phoneLock_);
        lastContact_ = options_.now();
    }
    // The server adds the security headers to every answer.
    return Route(request);
}

PhoneResponse PhoneRemote::Route(const PhoneRequest& request) {
    const int port = server_.port();
    // A name that is not ours is a page of another site reaching us through
    // its own DNS: nothing of ours answers it.
    const HostKind host = ClassifyRequestHost(request.host, port);
    if (host == HostKind::Refused) return Status(400, "host");
    if (!OriginAllowed(request.origin ? std::optional<std::string_view>(*request.origin) : std::nullopt, request.host)) {
        return Status(403, "origin");
    }
    const std::string path = PathOf(request.target);
    const bool fromThisPc = host == HostKind::Loopback && IsLoopback(request.remoteAddress);

    // The pairing view's files belong to the PC's own browser; they hold no
    // secret, the view's requests do.
    if (path == "/pair" || path == "/pair.html" || path == "/pair.js" || path == "/qrcode.js") {
        if (!fromThisPc) return Status(403, "loopback-only");
    }
    if (IsViewPath(path)) {
        if (!fromThisPc) return Status(403, "loopback-only");
        // Another user of this PC reaches loopback too; only the browser
        // that Telora itself opened the view in knows the key.
        if (!ViewKeyMatches(request.viewKey)) return Status(403, "view-key");
        return ViewRequest(path, request, port);
    }
    if (path == "/api/pair" && request.method == "POST") return Pair(request);

    if (path.rfind("/api/", 0) == 0) {
        // Nothing past this point without the paired phone's token.
        const std::string token = TokenFromAuthorization(request.authorization);
        if (!pairing_.Accepts(token)) return Status(401, "unpaired");
        if (path == "/api/events" && request.method == "GET") {
            // The phone that holds the link is the one the presenter sees named.
            NotePhone(request);
            return Events(token);
        }
        if (path == "/api/command" && request.method == "POST") return Command(request);
        if (path.rfind(kPicturesPath, 0) == 0) {
            if (request.method != "GET") return Status(405, "method");
            return Picture(request);
        }
        if (path == "/api/pointer" && request.method == "POST") return Pointer(request);
        return Status(404, "not-found");
    }

    if (request.method != "GET") return Status(405, "method");
    const bool page = path == "/" || path == "/index.html";
    const std::string file = path == "/" ? "/index.html" : path == "/pair" ? "/pair.html" : path;
    const std::optional<PageFile> found = options_.files ? options_.files(file) : std::nullopt;
    if (!found) return Status(404, "not-found");
    PhoneResponse response;
    response.contentType = found->contentType;
    response.body = found->bytes;
    if (page) response.headers.push_back({"Set-Cookie", kDropOldCookie});
    return response;
}

PhoneResponse PhoneRemote::ViewRequest(const std::string& path, const PhoneRequest& request, int port) {
    if (path == "/api/pairing" && request.method == "GET") return PairingState(port);
    if (path == "/api/pairing/offer" && request.method == "POST") {
        if (!pairing_.Begin(options_.now())) return Status(503, "no-offer");
        return PairingState(port);
    }
    if (path == "/api/pairing/withdraw" && request.method == "POST") {
        pairing_.Withdraw(options_.now());
        return PairingState(port);
    }
    if (path == "/api/unpair" && request.method == "POST") return Unpair();
    return Status(405, "method");
}

PhoneResponse PhoneRemote::PairingState(int port) {
    const PairingClock::time_point now = options_.now();
    const OfferState offer = pairing_.Current(now);
    const std::vector<std::string> lan = ListLanAddresses();
    Json addresses = Json::array();
    for (const std::string& address : lan) addresses.push_back("http://" + address + ":" + std::to_string(port) + "/");
    if (addresses.empty()) addresses.push_back("http://127.0.0.1:" + std::to_string(port) + "/");

    Json state{{"address", addresses.front()}, {"addresses", addresses}, {"port", port}};
    state["offer"] = offer.offer ? Json{{"code", offer.offer->code},
                                        {"secret", offer.offer->secret},
                                        {"expiresIn", offer.expiresInSeconds}}
                                 : Json(nullptr);
    const char* ended = OfferEndName(offer.ended);
    state["offerEnded"] = ended ? Json(ended) : Json(nullptr);
    // Wrong codes came by the many: the view says why the code is long.
    state["guessedAt"] = offer.guessedAt;
    state["paired"] = pairing_.paired();
    state["linked"] = phone_.linked();
    // Which handset the pairing view shows as connected.
    const bool serial = requests_ && requests_->SerialHandsetLinked();
    state["handset"] = phone_.linked() ? "phone" : serial ? "serial" : "none";

    std::optional<PairedPhone> phone;
    std::optional<PairingClock::time_point> lastContact;
    {
        std::lock_guard<std::mutex> hold(phoneLock_);
        phone = pairedPhone_;
        lastContact = lastContact_;
    }
    state["phone"] = phone && pairing_.paired() ? Json{{"address", phone->address}, {"browser", phone->browser}}
                                                 : Json(nullptr);
    state["lastContact"] =
        lastContact ? Json(std::chrono::duration_cast<std::chrono::seconds>(now - *lastContact).count())
                    : Json(nullptr);

    const NetworkFacts facts = options_.networkFacts ? options_.networkFacts() : NetworkFacts{};
    Json network{{"category", facts.category.empty() ? Json(nullptr) : Json(facts.category)}};
    network["firewallRule"] = facts.firewallRule ? Json(*facts.firewallRule) : Json(nullptr);
    state["network"] = network;
    return JsonResponse(200, state);
}

PhoneResponse PhoneRemote::Pair(const PhoneRequest& request) {
    const PairRequest asked = ReadPairRequest(request.body);
    PairResult result;
    if (asked.kind == PairRequest::Kind::Code) {
        result = pairing_.PairByCode(asked.value, request.remoteAddress, options_.now());
    } else if (asked.kind == PairRequest::Kind::Secret) {
        result = pairing_.PairBySecret(asked.value, options_.now());
    } else {
        return Status(400, "bad-request");
    }
    if (result.outcome == PairOutcome::Locked) {
        return JsonResponse(429, Json{{"ok", false}, {"error", "locked"}, {"retryAfter", result.retryAfterSeconds}});
    }
    if (result.outcome != PairOutcome::Paired) {
        // Nothing on offer is told as a wrong answer: whether the presenter
        // has the view open is nobody's business on the network.
        PairOutcome told = result.outcome;
        if (told == PairOutcome::NoOffer) {
            told = asked.kind == PairRequest::Kind::Code ? PairOutcome::WrongCode : PairOutcome::WrongSecret;
        }
        return JsonResponse(401, Json{{"ok", false}, {"error", PairErrorCode(told)}});
    }
    // Named before anyone is told of the pairing: a stranger's pairing that
    // replaced the presenter's phone shows as a phone the presenter does
    // not know.
    NotePhone(request);
    // The phone paired before is forgotten: its stream ends with it.
    EndStream();
    if (options_.saveTokenHash) options_.saveTokenHash(pairing_.storedHash());
    // The token goes in the body: the page keeps it in its own origin's
    // storage and sends it in a header, never as a cookie.
    return JsonResponse(200, Json{{"ok", true}, {"token", result.token}});
}

PhoneResponse PhoneRemote::Unpair() {
    pairing_.Unpair();
    {
        std::lock_guard<std::mutex> hold(phoneLock_);
        pairedPhone_.reset();
    }
    EndStream();
    if (options_.saveTokenHash) options_.saveTokenHash(std::string());
    return JsonResponse(200, Json{{"ok", true}});
}

PhoneResponse PhoneRemote::Events(const std::string& token) {
    auto stream = std::make_shared<PhoneEventStream>();
    PhoneResponse response;
    response.stream = stream;
    // Linking and unlinking go one at a time: two streams that open at once
    // (two tabs, a reload over the old page) or an old one's end must not
    // leave the channel feeding one stream while another holds the link.
    std::lock_guard<std::mutex> hold(streamLock_);
    // Again under the lock an unpairing's end of the stream takes: an
    // unpairing since the request's check refuses it here, or ends it after.
    if (!pairing_.Accepts(token)) return Status(401, "unpaired");
    // One stream at a time: a new one takes over, and the link stays with
    // the phone meanwhile.
    const bool tookOver = DropStream();
    const bool linked = requests_ && requests_->LinkPhone();
    if (!linked) {
        if (tookOver && requests_) requests_->UnlinkPhone();
        // Another handset holds the link: the page is told and tries again later.
        stream->Push(EventFrame("state", StateJson(false, true)));
        stream->Finish();
        return response;
    }
    stream_ = stream;
    std::weak_ptr<PhoneEventStream> weak = stream;
    stream->OnEnded([this, weak] {
        if (const auto ended = weak.lock()) OnStreamEnded(ended);
    });
    stream->Push(EventFrame("state", StateJson(true, false)));
    stream->Push(EventFrame("pictures", pictures_.EventJson()));
    PhoneCommandRules* rules = &rules_;
    phone_.Link([stream, rules](const PhoneEvent& event) {
        if (event.kind == PhoneEvent::Kind::kText) {
            // The listing's files are what the phone may open afterwards.
            rules->listed().TakeHostText(event.text);
            stream->Push(EventFrame("text", TextEventJson(event.text)));
        } else {
            stream->Push(EventFrame("slide", TextEventJson(event.text)));
        }
    });
    requests_->ResendShow();
    return response;
}

PhoneResponse PhoneRemote::Command(const PhoneRequest& request) {
    if (!phone_.linked()) return Status(409, "not-linked");
    const PhoneBodyText body = PhoneTextFromBody(request.body);
    if (!body.ok()) rules_.CountRefusal();
    const PhoneVerdict verdict = body.ok() ? rules_.Judge(body.text) : PhoneVerdict{};
    if (!body.ok() || !verdict.allowed()) {
        const std::string reason = body.ok() ? verdict.reason() : body.refusal;
        // The page hears of every refusal on its stream too, whichever
        // check made it, with the text as it was sent.
        std::shared_ptr<PhoneEventStream> stream;
        {
            std::lock_guard<std::mutex> hold(streamLock_);
            stream = stream_;
        }
        if (stream) {
            stream->Push(EventFrame("refused", Json{{"text", request.body}, {"reason", reason}}.dump(
                                                   -1, ' ', false, Json::error_handler_t::replace)));
        }
        return JsonResponse(403, Json{{"error", "refused"}, {"reason", reason}});
    }
    if (!phone_.Deliver(body.text)) return Status(429, "busy");
    PhoneResponse accepted;
    accepted.status = 204;
    return accepted;
}

PhoneResponse PhoneRemote::Picture(const PhoneRequest& request) {
    // Only the phone that follows the show sees its slides.
    if (!phone_.linked()) return Status(409, "not-linked");
    const std::optional<SlidePictureAsk> ask = ParseSlidePictureTarget(request.target);
    std::optional<std::string> bytes = ask ? pictures_.ReadPicture(*ask) : std::nullopt;
    if (!bytes) return Status(404, "no-picture");
    PhoneResponse response;
    response.contentType = "image/png";
    response.body = std::move(*bytes);
    // The address names the picture's version: it never changes, so the
    // phone's browser keeps it and asks once.
    response.headers.push_back({"Cache-Control", "private, max-age=31536000, immutable"});
    response.headers.push_back({"ETag", "\"" + PictureVersionText(ask->version) + "\""});
    return response;
}

void PhoneRemote::TellPictures(const std::string& eventJson) {
    std::lock_guard<std::mutex> hold(streamLock_);
    if (stream_) stream_->Push(EventFrame("pictures", eventJson));
}

void PhoneRemote::SetSlideAspect(SlideAspect aspect) {
    std::lock_guard<std::mutex> hold(aspectLock_);
    slideAspect_ = aspect;
}

SlideAspect PhoneRemote::slideAspect() const {
    {
        std::lock_guard<std::mutex> hold(aspectLock_);
        if (slideAspect_.known()) return slideAspect_;
    }
    // The followed deck's own pictures show its proportions.
    const std::optional<PictureSize> size = pictures_.SlideSize();
    return size ? SlideAspect{static_cast<int>(size->width), static_cast<int>(size->height)} : SlideAspect{};
}

PhoneResponse PhoneRemote::Pointer(const PhoneRequest& request) {
    if (!phone_.linked()) return Status(409, "not-linked");
    const PointerRequest asked = ReadPointerRequest(request.body);
    if (asked.kind == PointerRequest::Kind::None) return Status(400, "bad-request");
    // The show of the PowerPoint the plug-in follows, which its manifest names.
    const DWORD powerPoint = pictures_.FollowedProcess();
    if (!pointer_ || !pointer_->ShowRunning(powerPoint)) return Status(409, "no-show");
    if (asked.kind == PointerRequest::Kind::Hide) {
        pointer_->HidePointer();
    } else {
        pointer_->MovePointer(asked.x, asked.y, slideAspect(), powerPoint);
    }
    PhoneResponse done;
    done.status = 204;
    return done;
}

bool PhoneRemote::DropStream() {
    const std::shared_ptr<PhoneEventStream> stream = std::move(stream_);
    stream_.reset();
    if (!stream) return false;
    // Its end must not call back here for the lock the caller holds.
    stream->OnEnded(nullptr);
    stream->End();
    phone_.Unlink();
    rules_.listed().Clear();
    // A page that is gone lifts no finger: its pointer goes with its stream.
    if (pointer_) pointer_->HidePointer();
    return true;
}

void PhoneRemote::EndStream() {
    std::lock_guard<std::mutex> hold(streamLock_);
    if (DropStream() && requests_) requests_->UnlinkPhone();
}

void PhoneRemote::OnStreamEnded(const std::shared_ptr<PhoneEventStream>& stream) {
    std::lock_guard<std::mutex> hold(streamLock_);
    // A stream that another took over from ended without the link.
    if (stream_ != stream) return;
    DropStream();
    if (requests_) requests_->UnlinkPhone();
}

}  // namespace telora
