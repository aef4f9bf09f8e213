#include "CurlHttp.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string_view>

#include "CurlHandles.h"
#include "CurlOption.h"
#include "TrustStore.h"
#include "util/Text.h"

namespace svcw::curl {
namespace {

// Header lines end in CR LF; libcurl's messages may end in a line break.
std::string_view trimLine(std::string_view s) {
    return trim(s, " \t\r\n");
}

using SteadyClock = std::chrono::steady_clock;

struct Transfer;

// The bytes of answers held by the exchanges of a set while they are received, against the
// most the set holds at once. The exchange that began receiving first (the lead) always goes
// on; another one goes on only while the total stays within the bound, and waits (paused)
// otherwise, so that large answers are taken one after another.
struct BodyBudget {
    std::size_t held = 0;
    std::size_t most = 0;
    Transfer* lead = nullptr;
};

// What one exchange collects from libcurl's callbacks.
struct Transfer {
    HttpResponse response;
    std::size_t cap = 0;
    bool overCap = false;

    // The stall watch: bytes received (headers and body) and when a byte last moved either way.
    CURL* handle = nullptr;
    std::chrono::milliseconds stallTimeout{0};
    curl_off_t received = 0;
    curl_off_t moved = -1;
    SteadyClock::time_point lastMove = SteadyClock::now();
    bool stalled = false;

    // In a set: the budget its body counts against, and whether it waits for room.
    BodyBudget* budget = nullptr;
    bool paused = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    t->received += static_cast<curl_off_t>(line.size());
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after a redirection or an interim 1xx): start over.
        t->response.reason.clear();
        t->response.contentType.reset();
        std::size_t sp1 = line.find(' ');
        std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 != std::string_view::npos)
            t->response.reason = std::string(trimLine(line.substr(sp2 + 1)));
    } else if (startsWithIgnoreCase(line, "content-type:")) {
        t->response.contentType = std::string(trimLine(line.substr(13)));
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t->response.body.empty() && t->handle) {
        // The body's whole size at once: a string grown by doubling would hold up to twice it.
        curl_off_t length = -1;
        curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0 && static_cast<std::size_t>(length) <= t->cap)
            t->response.body.reserve(static_cast<std::size_t>(length));
    }
    if (BodyBudget* b = t->budget) {
        if (!b->lead) b->lead = t;
        if (b->lead != t && b->held + n > b->most) {
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;  // libcurl hands the same bytes again once resumed
        }
        b->held += n;
    }
    if (t->response.body.size() + n > t->cap) {
        t->overCap = true;
        return 0;  // aborts the transfer
    }
    t->response.body.append(data, n);
    t->received += static_cast<curl_off_t>(n);
    return n;
}

// Ends the exchange once no byte has moved for the stall time. libcurl's own low-speed check
// averages the speed over the last seconds, so a peer that goes silent after its headers held
// a 2 s bound for 8 s; this counts from the last byte itself. libcurl calls it at least about
// once a second while nothing moves. The watch starts once the connection stands (its set-up
// has the connect time-out).
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto* t = static_cast<Transfer*>(user);
    if (!t || t->stallTimeout.count() <= 0) return 0;
    const auto now = SteadyClock::now();
    if (t->paused) {
        t->lastMove = now;  // waiting for room is not a stall
        return 0;
    }
    curl_off_t connected = 0;
    curl_easy_getinfo(t->handle, CURLINFO_PRETRANSFER_TIME_T, &connected);
    const curl_off_t moved = t->received + sent;
    if (connected == 0 || moved != t->moved) {
        t->moved = moved;
        t->lastMove = now;
        return 0;
    }
    if (now - t->lastMove < t->stallTimeout) return 0;
    t->stalled = true;
    return 1;  // aborts the transfer
}

// "scheme://host:port" of a URL, lower case: the peer a kept-alive connection leads to.
std::string originOf(const std::string& url) {
    std::size_t authority = url.find("://");
    authority = authority == std::string::npos ? 0 : authority + 3;
    std::size_t end = url.find_first_of("/?#", authority);
    return toLowerAscii(std::string_view(url).substr(0, end));
}

// What one run of curl_easy_perform sees of the connections it opens.
struct Attempt {
    const char* errorBuffer = nullptr;
    bool opened = false;     // a new connection was opened
    bool startOver = false;  // the run was stopped so that a run of its own does libcurl's retry
};

// A kept-alive connection that turns out dead before anything came back (reset, closed) is
// given up and the request sent again on a new one, inside the same run of libcurl. Its error
// buffer keeps the first error of a run, the dead connection's, so the failure that ends the
// exchange (say the new connection's TLS handshake) would be logged with the wrong reason. A
// first new connection of a run with an error already in the buffer is that retry: it is stopped
// here (with any other address tried after it), and the caller starts the same request as a
// run of its own, whose buffer holds what ends it.
int onNewSocket(void* user, curl_socket_t, curlsocktype) {
    auto* attempt = static_cast<Attempt*>(user);
    if (!attempt) return CURL_SOCKOPT_OK;
    if (!attempt->opened && attempt->errorBuffer && attempt->errorBuffer[0] != '\0')
        attempt->startOver = true;
    attempt->opened = true;
    return attempt->startOver ? CURL_SOCKOPT_ERROR : CURL_SOCKOPT_OK;
}

// The options that stay the same for every exchange of a handle (its key's settings).
void setUp(CURL* h, const RecallTransportSettings& settings) {
    // Several threads: no signals for DNS time-outs.
    SVCW_CURL_EASY_SET(h, CURLOPT_NOSIGNAL, 1L);
    SVCW_CURL_EASY_SET(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    SVCW_CURL_EASY_SET(h, CURLOPT_USERAGENT, settings.userAgent.c_str());
    SVCW_CURL_EASY_SET(h, CURLOPT_PROTOCOLS_STR, "http,https");
    SVCW_CURL_EASY_SET(h, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(settings.connectTimeout.count()));
    // A peer that stops sending (or never answers) ends the call after the stall time
    // (onProgress), and one that trickles bytes after the total time of the exchange.
    SVCW_CURL_EASY_SET(h, CURLOPT_NOPROGRESS, 0L);
    SVCW_CURL_EASY_SET(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    SVCW_CURL_EASY_SET(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.totalTimeout.count()));
    // A connection idle longer than the idle time is not used again (the pool closes idle
    // handles; this covers the other connections a handle may hold after a redirection).
    long idleSeconds =
        std::max<long>(1, static_cast<long>((settings.idleConnection.count() + 999) / 1000));
    SVCW_CURL_EASY_SET(h, CURLOPT_MAXAGE_CONN, idleSeconds);
    SVCW_CURL_EASY_SET(h, CURLOPT_FOLLOWLOCATION, 1L);
    SVCW_CURL_EASY_SET(h, CURLOPT_MAXREDIRS, settings.maxRedirects);
    SVCW_CURL_EASY_SET(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    SVCW_CURL_EASY_SET(h, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(settings.maxResponseBytes));
    SVCW_CURL_EASY_SET(h, CURLOPT_SSL_VERIFYPEER, 1L);
    SVCW_CURL_EASY_SET(h, CURLOPT_SSL_VERIFYHOST, 2L);
    useSharedTrustStore(h, settings.caFile);
    SVCW_CURL_EASY_SET(h, CURLOPT_HEADERFUNCTION, onHeader);
    SVCW_CURL_EASY_SET(h, CURLOPT_WRITEFUNCTION, onBody);
    SVCW_CURL_EASY_SET(h, CURLOPT_SOCKOPTFUNCTION, onNewSocket);
}

// The connection of one proxy object: a handle of the pool, taken at the first exchange and
// given back (kept alive) when the object goes, unless the exchange failed.
class CurlConnection final : public HttpConnection {
  public:
    CurlConnection(CurlHandlePool& pool, const RecallTransportSettings& settings)
        : pool_(pool), settings_(settings) {}
    ~CurlConnection() override { giveBack(true); }
    CurlConnection(const CurlConnection&) = delete;
    CurlConnection& operator=(const CurlConnection&) = delete;

    HttpResponse send(const HttpRequest& request) override {
        CURL* h = handleFor(request.url);
        Transfer transfer;
        start(transfer, h);

        CurlSlistPtr headers;
        auto add = [&](const std::string& line) {
            curl_slist* l = curl_slist_append(headers.get(), line.c_str());
            if (!l) throw HttpLayerError(CURLE_OUT_OF_MEMORY, "curl_slist_append failed");
            (void)headers.release();
            headers.reset(l);
        };
        for (const auto& [name, value] : request.headers) add(name + ": " + value);
        add("Expect:");  // the body goes out at once, no 100-continue round trip
        add("Accept:");  // libcurl would add "Accept: */*"; the request has no accept list

        SVCW_CURL_EASY_SET(h, CURLOPT_URL, request.url.c_str());
        // Never from https down to http on a redirection.
        SVCW_CURL_EASY_SET(h, CURLOPT_REDIR_PROTOCOLS_STR,
                           startsWithIgnoreCase(request.url, "https:") ? "https" : "http,https");
        if (request.method == "GET") {
            SVCW_CURL_EASY_SET(h, CURLOPT_HTTPGET, 1L);
        } else {
            SVCW_CURL_EASY_SET(h, CURLOPT_POST, 1L);
            SVCW_CURL_EASY_SET(h, CURLOPT_POSTFIELDS, request.body.data());
            SVCW_CURL_EASY_SET(h, CURLOPT_POSTFIELDSIZE_LARGE,
                               static_cast<curl_off_t>(request.body.size()));
        }
        SVCW_CURL_EASY_SET(h, CURLOPT_HTTPHEADER, headers.get());
        SVCW_CURL_EASY_SET(h, CURLOPT_HEADERDATA, &transfer);
        SVCW_CURL_EASY_SET(h, CURLOPT_WRITEDATA, &transfer);
        SVCW_CURL_EASY_SET(h, CURLOPT_XFERINFODATA, &transfer);
        SVCW_CURL_EASY_SET(h, CURLOPT_ERRORBUFFER, errorBuffer_);

        const auto started = std::chrono::steady_clock::now();
        CURLcode rc = perform(h, true);
        if (attempt_.startOver) {
            // libcurl's own retry, as a run of its own, within what is left of the total time.
            transfer = Transfer{};
            start(transfer, h);
            const long total = static_cast<long>(settings_.totalTimeout.count());
            if (total > 0) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started);
                SVCW_CURL_EASY_SET(h, CURLOPT_TIMEOUT_MS,
                                   std::max(1L, total - static_cast<long>(spent.count())));
            }
            rc = perform(h, false);
            SVCW_CURL_EASY_SET(h, CURLOPT_TIMEOUT_MS, total);
        }
        SVCW_CURL_EASY_SET(h, CURLOPT_HTTPHEADER, nullptr);
        SVCW_CURL_EASY_SET(h, CURLOPT_XFERINFODATA, nullptr);
        if (transfer.stalled)
            throw HttpLayerError(CURLE_OPERATION_TIMEDOUT,
                                 "Operation stalled: no byte moved for " +
                                     std::to_string(settings_.stallTimeout.count()) +
                                     " milliseconds");
        if (transfer.overCap || rc == CURLE_FILESIZE_EXCEEDED)
            throw HttpLayerError(CURLE_FILESIZE_EXCEEDED,
                                 "receiving the response: body larger than the limit of " +
                                     std::to_string(settings_.maxResponseBytes) + " bytes");
        if (rc != CURLE_OK) {
            std::string message = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(rc);
            throw HttpLayerError(static_cast<int>(rc), std::string(trimLine(message)));
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        transfer.response.status = static_cast<int>(status);
        return std::move(transfer.response);
    }

    void drop() override { giveBack(false); }

  private:
    void start(Transfer& transfer, CURL* h) const {
        transfer.cap = settings_.maxResponseBytes;
        transfer.handle = h;
        transfer.stallTimeout = settings_.stallTimeout;
        transfer.lastMove = SteadyClock::now();
    }

    // One run of libcurl; with mayStartOver, a retry of libcurl's on a new connection is stopped
    // (attempt_.startOver) for the caller to run it again.
    CURLcode perform(CURL* h, bool mayStartOver) {
        errorBuffer_[0] = '\0';
        attempt_ = Attempt{};
        attempt_.errorBuffer = mayStartOver ? errorBuffer_ : nullptr;
        SVCW_CURL_EASY_SET(h, CURLOPT_SOCKOPTDATA, &attempt_);
        return curl_easy_perform(h);
    }

    // The handle for the URL's peer: the one in hand, or one from the pool.
    CURL* handleFor(const std::string& url) {
        std::string origin = originOf(url);
        if (handle_ && origin != key_.origin) giveBack(true);
        if (!handle_) {
            CurlHandlePool::Key key{std::move(origin), settings_};
            CurlHandlePool::Lease lease = pool_.acquire(key);
            if (lease.fresh) setUp(lease.handle.get(), settings_);
            handle_ = std::move(lease.handle);
            key_ = std::move(key);
        }
        return handle_.get();
    }

    // Runs in the destructor and in drop(), which the proxy object calls while it handles a
    // failure: nothing here throws. A handle that refuses to be cleared may still point into
    // this object, so it is closed instead of kept.
    void giveBack(bool keep) {
        if (!handle_) return;
        // Nothing in the handle may point into this object once it is gone.
        CURL* h = handle_.get();
        bool cleared = SVCW_CURL_EASY_TRY_SET(h, CURLOPT_ERRORBUFFER, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_HEADERDATA, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_WRITEDATA, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_XFERINFODATA, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_SOCKOPTDATA, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_POSTFIELDS, nullptr);
        pool_.release(key_, std::move(handle_), keep && cleared);
    }

    CurlHandlePool& pool_;
    RecallTransportSettings settings_;
    CurlHandlePool::Key key_;
    CurlEasyPtr handle_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    Attempt attempt_;
};

// How an exchange that libcurl has ended came out: the response, or the HTTP layer's error.
HttpOutcome outcomeOf(CURL* h, CURLcode rc, Transfer& transfer, const char* errorBuffer,
                      const RecallTransportSettings& settings) {
    HttpOutcome outcome;
    if (transfer.stalled) {
        outcome.error.emplace(CURLE_OPERATION_TIMEDOUT,
                              "Operation stalled: no byte moved for " +
                                  std::to_string(settings.stallTimeout.count()) + " milliseconds");
    } else if (transfer.overCap || rc == CURLE_FILESIZE_EXCEEDED) {
        outcome.error.emplace(CURLE_FILESIZE_EXCEEDED,
                              "receiving the response: body larger than the limit of " +
                                  std::to_string(settings.maxResponseBytes) + " bytes");
    } else if (rc != CURLE_OK) {
        std::string message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        outcome.error.emplace(static_cast<int>(rc), std::string(trimLine(message)));
    } else {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        transfer.response.status = static_cast<int>(status);
        outcome.response = std::move(transfer.response);
    }
    return outcome;
}

// Several exchanges on one multi handle. Each exchange takes a handle of the pool for its peer
// and settings (set up as a single exchange's, sharing its TLS sessions); the connections live
// in the multi handle, which goes back to the shelf with them when the set ends.
class CurlExchangeSet final : public HttpExchangeSet {
  public:
    CurlExchangeSet(CurlHandlePool& pool, CurlMultiShelf& shelf,
                    const RecallTransportSettings& settings, std::size_t maxConnections)
        : pool_(pool),
          shelf_(shelf),
          shelfKey_{settings, std::max<std::size_t>(1, maxConnections)} {
        // The answers received at once hold at most one answer's cap, beside the lead's own.
        budget_.most = settings.maxResponseBytes;
        multi_ = shelf_.take(shelfKey_);
        if (!multi_) {
            multi_.reset(curl_multi_init());
            if (!multi_) throw HttpLayerError(CURLE_FAILED_INIT, "curl_multi_init failed");
            const long most = static_cast<long>(shelfKey_.maxConnections);
            SVCW_CURL_MULTI_SET(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, most);
            // The connections kept between exchanges: one per exchange in flight.
            SVCW_CURL_MULTI_SET(multi_.get(), CURLMOPT_MAXCONNECTS, most);
        }
    }
    ~CurlExchangeSet() override {
        // Exchanges still running are abandoned with their connections.
        const bool clean = exchanges_.empty() && keep_;
        for (auto& [h, e] : exchanges_) finish(*e, false);
        exchanges_.clear();
        if (clean) shelf_.put(shelfKey_, std::move(multi_));
    }
    CurlExchangeSet(const CurlExchangeSet&) = delete;
    CurlExchangeSet& operator=(const CurlExchangeSet&) = delete;

    void start(std::uint64_t id, HttpRequest request) override {
        auto e = std::make_unique<Exchange>();
        e->id = id;
        e->request = std::move(request);
        e->key = CurlHandlePool::Key{originOf(e->request.url), shelfKey_.settings};
        CurlHandlePool::Lease lease = pool_.acquire(e->key);
        if (lease.fresh) setUp(lease.handle.get(), shelfKey_.settings);
        e->handle = std::move(lease.handle);
        CURL* h = e->handle.get();

        auto add = [&](const std::string& line) {
            curl_slist* l = curl_slist_append(e->headers.get(), line.c_str());
            if (!l) throw HttpLayerError(CURLE_OUT_OF_MEMORY, "curl_slist_append failed");
            (void)e->headers.release();
            e->headers.reset(l);
        };
        for (const auto& [name, value] : e->request.headers) add(name + ": " + value);
        add("Expect:");
        add("Accept:");
        SVCW_CURL_EASY_SET(h, CURLOPT_URL, e->request.url.c_str());
        SVCW_CURL_EASY_SET(h, CURLOPT_REDIR_PROTOCOLS_STR,
                           startsWithIgnoreCase(e->request.url, "https:") ? "https" : "http,https");
        if (e->request.method == "GET") {
            SVCW_CURL_EASY_SET(h, CURLOPT_HTTPGET, 1L);
        } else {
            SVCW_CURL_EASY_SET(h, CURLOPT_POST, 1L);
            SVCW_CURL_EASY_SET(h, CURLOPT_POSTFIELDS, e->request.body.data());
            SVCW_CURL_EASY_SET(h, CURLOPT_POSTFIELDSIZE_LARGE,
                               static_cast<curl_off_t>(e->request.body.size()));
        }
        SVCW_CURL_EASY_SET(h, CURLOPT_HTTPHEADER, e->headers.get());
        SVCW_CURL_EASY_SET(h, CURLOPT_HEADERDATA, &e->transfer);
        SVCW_CURL_EASY_SET(h, CURLOPT_WRITEDATA, &e->transfer);
        SVCW_CURL_EASY_SET(h, CURLOPT_XFERINFODATA, &e->transfer);
        SVCW_CURL_EASY_SET(h, CURLOPT_ERRORBUFFER, e->errorBuffer);
        e->started = SteadyClock::now();
        begin(*e, true);
        exchanges_.emplace(h, std::move(e));
    }

    std::vector<HttpOutcome> wait(std::chrono::milliseconds atMost) override {
        std::vector<HttpOutcome> ended;
        const auto deadline = SteadyClock::now() + atMost;
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi_.get(), &running);
            if (mc != CURLM_OK)
                throw HttpLayerError(CURLE_FAILED_INIT,
                                     std::string("curl_multi_perform: ") + curl_multi_strerror(mc));
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = exchanges_.find(msg->easy_handle);
                if (it == exchanges_.end()) continue;
                const CURLcode rc = msg->data.result;
                Exchange& e = *it->second;
                curl_multi_remove_handle(multi_.get(), msg->easy_handle);
                if (e.attempt.startOver && !e.startedOver) {
                    restart(e);
                    continue;
                }
                letGo(e.transfer);  // before its body is handed out
                ended.push_back(
                    outcomeOf(e.handle.get(), rc, e.transfer, e.errorBuffer, shelfKey_.settings));
                ended.back().id = e.id;
                finish(e, rc == CURLE_OK);
                exchanges_.erase(it);
            }
            if (!ended.empty() || exchanges_.empty()) return ended;
            const auto now = SteadyClock::now();
            if (now >= deadline) return ended;
            // At most a second between runs: the stall watch is checked when libcurl runs.
            const auto slice = std::min<std::chrono::milliseconds>(
                std::chrono::ceil<std::chrono::milliseconds>(deadline - now),
                std::chrono::milliseconds(1000));
            curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(slice.count()), nullptr);
        }
    }

    std::size_t running() const override { return exchanges_.size(); }
    void dropConnections() noexcept override { keep_ = false; }

  private:
    struct Exchange {
        std::uint64_t id = 0;
        HttpRequest request;  // its body is sent from here
        CurlHandlePool::Key key;
        CurlEasyPtr handle;
        CurlSlistPtr headers;
        Transfer transfer;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        Attempt attempt;
        SteadyClock::time_point started;
        bool startedOver = false;
    };

    void begin(Exchange& e, bool mayStartOver) {
        CURL* h = e.handle.get();
        e.transfer = Transfer{};
        e.transfer.cap = shelfKey_.settings.maxResponseBytes;
        e.transfer.handle = h;
        e.transfer.stallTimeout = shelfKey_.settings.stallTimeout;
        e.transfer.lastMove = SteadyClock::now();
        e.transfer.budget = &budget_;
        e.errorBuffer[0] = '\0';
        e.attempt = Attempt{};
        e.attempt.errorBuffer = mayStartOver ? e.errorBuffer : nullptr;
        SVCW_CURL_EASY_SET(h, CURLOPT_SOCKOPTDATA, &e.attempt);
        const CURLMcode mc = curl_multi_add_handle(multi_.get(), h);
        if (mc != CURLM_OK)
            throw HttpLayerError(CURLE_FAILED_INIT,
                                 std::string("curl_multi_add_handle: ") + curl_multi_strerror(mc));
    }

    // The exchange's body no longer counts against the budget (handed out, dropped or started
    // over); the exchanges that wait for room go on, the earliest first in line.
    void letGo(Transfer& t) {
        budget_.held -= std::min(budget_.held, t.response.body.size());
        if (budget_.lead == &t) budget_.lead = nullptr;
        for (auto& [h, other] : exchanges_) {
            if (&other->transfer == &t || !other->transfer.paused) continue;
            other->transfer.paused = false;
            curl_easy_pause(h, CURLPAUSE_CONT);
        }
    }

    // libcurl's own retry on a new connection, as an exchange of its own (see onNewSocket),
    // within what is left of the total time. A refused option or a handle the multi handle
    // will not take leaves wait() as the error of the whole set, as a failed run does.
    void restart(Exchange& e) {
        letGo(e.transfer);
        e.startedOver = true;
        const long total = static_cast<long>(shelfKey_.settings.totalTimeout.count());
        if (total > 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                SteadyClock::now() - e.started);
            SVCW_CURL_EASY_SET(e.handle.get(), CURLOPT_TIMEOUT_MS,
                               std::max(1L, total - static_cast<long>(spent.count())));
        }
        begin(e, false);
    }

    // Takes the handle out of the multi handle and gives it back to the pool, pointing at
    // nothing of the exchange. Runs in the destructor too, so nothing here throws: a handle
    // that refuses its total time back or to be cleared is closed instead of kept.
    void finish(Exchange& e, bool keep) {
        letGo(e.transfer);
        CURL* h = e.handle.get();
        curl_multi_remove_handle(multi_.get(), h);  // no-op when it is out already
        bool cleared = SVCW_CURL_EASY_TRY_SET(
            h, CURLOPT_TIMEOUT_MS, static_cast<long>(shelfKey_.settings.totalTimeout.count()));
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_HTTPHEADER, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_ERRORBUFFER, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_HEADERDATA, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_WRITEDATA, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_XFERINFODATA, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_SOCKOPTDATA, nullptr);
        cleared &= SVCW_CURL_EASY_TRY_SET(h, CURLOPT_POSTFIELDS, nullptr);
        pool_.release(e.key, std::move(e.handle), keep && cleared);
    }

    CurlHandlePool& pool_;
    CurlMultiShelf& shelf_;
    CurlMultiShelf::Key shelfKey_;
    CurlMultiPtr multi_;
    std::map<CURL*, std::unique_ptr<Exchange>> exchanges_;
    BodyBudget budget_;
    bool keep_ = true;  // the connections go to the shelf when the set ends
};

}  // namespace

CurlGlobalInit::CurlGlobalInit() {
    const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        throw std::runtime_error(std::string("curl_global_init failed: ") + curl_easy_strerror(rc));
}

CurlGlobalInit::~CurlGlobalInit() {
    curl_global_cleanup();
}

std::unique_ptr<HttpConnection> CurlHttp::open(const RecallTransportSettings& settings) {
    return std::make_unique<CurlConnection>(pool_, settings);
}

void CurlHttp::closeIdle() noexcept {
    multis_.closeIdle();
    pool_.closeIdle();
}

std::unique_ptr<HttpExchangeSet> CurlHttp::openSet(const RecallTransportSettings& settings,
                                                   std::size_t maxConnections) {
    return std::make_unique<CurlExchangeSet>(pool_, multis_, settings, maxConnections);
}

}  // namespace svcw::curl
