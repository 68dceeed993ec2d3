/*
 * Runs each HTTP exchange on the caller's own thread through a libcurl easy handle placed in a
 * multi handle that the Transport lends. The Transfer constructor checks the request and sets curl
 * up, but nothing is sent until driveUntil performs and polls. Curl's callbacks run inside that
 * loop and leave headers, body bytes and errors in the Transfer's fields, which the loop's
 * condition then tests. openTransfer waits for the headers and follows same-origin redirects
 * itself; Send then takes the whole body under a limit, while Open hands out a stream read piece
 * by piece. Cleanup goes through finish, which gives the multi handle back for reuse or destroys
 * it.
 */
#include "core/net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>

#include "core/base/text.hpp"
#include "core/net/url.hpp"

namespace vornex {

namespace {

// While more than this waits unread, curl is paused instead of buffering further.
constexpr std::size_t kPauseAbove = 256 * 1024;
// A long because curl_easy_setopt is variadic and reads this option's argument as a long.
constexpr long kReceiveBuffer = 128 * 1024;
// Longest single wait; curl's own timers and a cancellation wake it earlier.
constexpr auto kLongestWait = std::chrono::seconds(10);

// headerLine uses this to skip a redirect that curl follows, RedirectTarget to report one that
// curl did not. Other 3xx codes, such as 304, count as final answers.
bool isFollowedRedirect(int status) {
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The three digits after the first space: "HTTP/1.1 404 Not Found" builds 4, 40, 404. "HTTP/2 200"
// is just long enough, with the space at 6 and a size of 10. A malformed line gives 0, which
// headerLine treats like an interim status.
int statusOfLine(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    int status = 0;
    for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

// Wakes a transfer's poll from another thread; forgets the handle before it is cleaned up.
struct Waker {
    std::mutex mu;
    CURLM* multi = nullptr;
    void Wake() {
        // Held across the wakeup, so that Forget, and with it the cleanup in finish, cannot
        // proceed while another thread is still using the handle.
        std::lock_guard lock(mu);
        if (multi != nullptr) curl_multi_wakeup(multi);
    }
    void Forget() {
        std::lock_guard lock(mu);
        multi = nullptr;
    }
};

// An IPv4-mapped IPv6 literal is dialled as the IPv4 address it carries; the Host header keeps
// the literal.
curl_slist* mappedConnectTarget(const UrlParts& url) {
    const auto ipv4 = MappedIPv4(url.host);
    if (!ipv4) return nullptr;
    // Curl matches the entry by host and port, so the scheme's default has to be spelled out when
    // the address names none.
    const std::string port = url.port.empty() ? (url.scheme == "https" ? "443" : "80") : url.port;
    // The form is host:port:connect-host:connect-port; the brackets keep the colons of the IPv6
    // literal apart from the separators.
    const std::string entry = "[" + url.host + "]:" + port + ":" + *ipv4 + ":" + port;
    return curl_slist_append(nullptr, entry.c_str());
}

}  // namespace

// One exchange on its own easy handle, driven from the caller's thread.
class HttpStream::Transfer {
public:
    // With a `collectLimit` the body is gathered whole for ReadWhole; without one it is queued for
    // Read.
    Transfer(std::shared_ptr<Transport> transport, const ClientSettings& settings, HttpRequest request,
             const Context& context, std::optional<std::size_t> collectLimit);
    // The connection is kept only when the transfer ran to a successful end. One abandoned midway
    // may still have body bytes on the wire, so its multi handle is destroyed.
    ~Transfer() { finish(completed()); }

    void WaitForHeaders();
    // After the headers: the absolute address of a redirect that curl did not follow, if any.
    std::optional<std::string> RedirectTarget() const;
    HttpResponse ReadWhole();
    // Returns 0 at the end of the body or for a zero capacity; failures are thrown.
    std::size_t Read(char* buffer, std::size_t capacity);
    void Close() { finish(completed()); }

    int status = 0;
    HttpHeaders headers;

private:
    void setUp(const ClientSettings& settings);
    void setMethodAndBody();
    void setHeaders();
    void driveUntil(const std::function<bool()>& ready);
    void collectResult();
    int millisecondsToWait() const;
    // Stays valid after finish, which leaves both fields alone. That is how Read tells a body read
    // to its end from one closed early.
    bool completed() const { return finished_ && result_ == CURLE_OK; }
    std::size_t unread() const { return pending_.size() - pendingOffset_; }
    [[noreturn]] void failBeforeHeaders(const std::string& what);
    [[noreturn]] void failInBody();
    std::string describeResult() const;
    void finish(bool keepConnection);

    // Static because curl takes plain function pointers; `self` is this object, registered in
    // setUp, so a Transfer must stay at one address while easy_ exists.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onUpload(char* buffer, std::size_t size, std::size_t count, void* self);
    static int onRequestReady(void* self, char*, char*, int, int);
    void headerLine(std::string_view line);

    std::shared_ptr<Transport> transport_;
    HttpRequest request_;
    Context context_;
    bool followRedirects_;
    CURLM* multi_ = nullptr;
    // Null once finish has run; the other methods take that as "closed".
    CURL* easy_ = nullptr;
    // Curl keeps the pointer instead of copying the list, so it must live until the easy handle is
    // cleaned up. The same holds for mappedTarget_.
    curl_slist* headerList_ = nullptr;
    curl_slist* mappedTarget_ = nullptr;
    char errorText_[CURL_ERROR_SIZE] = {};
    // Shared with the callback registered on the context, so a late wake-up finds a live Waker
    // even if the Transfer is gone.
    std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
    Context::Registration wakeOnEnd_;

    std::optional<Clock::time_point> requestSentAt_;  // starts the response-header time-out
    bool headersDone_ = false;
    bool finished_ = false;
    bool paused_ = false;
    CURLcode result_ = CURLE_OK;
    // Carries an exception of the body source past curl's C frames, from onUpload to
    // WaitForHeaders.
    std::exception_ptr uploadError_;

    int blockStatus_ = 0;  // the header block being received (redirects and 1xx come first)
    HttpHeaders blockHeaders_;

    std::optional<std::size_t> collectLimit_;  // Send: the whole body goes to `collected_`
    bool overLimit_ = false;
    std::string collected_;
    std::string pending_;  // Open: received, not yet read
    // Reading advances this offset instead of erasing the front of pending_, which would move the
    // remaining bytes each time.
    std::size_t pendingOffset_ = 0;
    char* target_ = nullptr;  // the buffer of a Read in progress
    std::size_t targetRoom_ = 0;
    std::size_t targetFilled_ = 0;
};

HttpStream::Transfer::Transfer(std::shared_ptr<Transport> transport, const ClientSettings& settings,
                               HttpRequest request, const Context& context,
                               std::optional<std::size_t> collectLimit)
    : transport_(std::move(transport)),
      request_(std::move(request)),
      context_(context),
      // Redirects that must stay on the origin are checked and followed by HttpClient, one by one.
      followRedirects_(settings.followRedirects && !request_.redirectsStayOnOrigin),
      collectLimit_(collectLimit) {
    // All checks come before a connection is taken: when a constructor throws, the destructor does
    // not run, so there must be nothing to give back yet.
    if (!IsHttpToken(request_.method)) throw InvalidRequest("invalid method \"" + request_.method + "\"");
    const auto url = ParseUrl(request_.url);
    if (!url) throw InvalidRequest("invalid address");
    for (const auto& [name, value] : request_.headers) {
        if (!IsHttpToken(name) || !IsHeaderValue(value))
            throw InvalidRequest("invalid header field \"" + name + "\"");
    }
    if (url->scheme != "http" && url->scheme != "https") {
        throw TransportError("unsupported protocol scheme \"" + url->scheme + "\"");
    }
    context_.Check();

    multi_ = transport_->TakeConnection(ServerKey(*url));
    easy_ = curl_easy_init();
    if (easy_ == nullptr) {
        // ~Transfer will not run after this throw, so the multi handle has to be released here.
        curl_multi_cleanup(multi_);
        throw TransportError("cannot create a transfer");
    }
    transport_->Configure(easy_, settings.cookies);
    mappedTarget_ = mappedConnectTarget(*url);
    setUp(settings);
    curl_multi_add_handle(multi_, easy_);
    // Set before the callback is registered, so that a context ending at that moment already finds
    // a handle to wake.
    waker_->multi = multi_;
    wakeOnEnd_ = context_.OnDone([waker = waker_] { waker->Wake(); });
}

void HttpStream::Transfer::setUp(const ClientSettings& settings) {
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    if (mappedTarget_ != nullptr) curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, mappedTarget_);
    // Without this curl would collapse dot segments and request /b for /a/../b.
    curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, settings.maxRedirects);
    // Bounds the whole transfer, body included. Zero means no limit to curl, which is what
    // WithoutTimeout relies on.
    curl_easy_setopt(
        easy_, CURLOPT_TIMEOUT_MS,
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(settings.timeout).count()));
    // A paused transfer (its reader busy) is exempt: curl checks only a transfer it may drive.
    if (settings.stallTimeout > Clock::duration::zero()) {
        // Together these abort a transfer that stays below one byte per second for the stall time.
        // Curl counts whole seconds and takes 0 as "off", hence the minimum: 500 ms truncates to 0
        // and becomes 1, 2500 ms becomes 2.
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(
            easy_, CURLOPT_LOW_SPEED_TIME,
            std::max<long>(
                1, static_cast<long>(
                       std::chrono::duration_cast<std::chrono::seconds>(settings.stallTimeout).count())));
    }
    // This option both asks for gzip and decodes it. A caller that sends its own Accept-Encoding
    // expects the bytes as they came, so decoding is switched off in that case, as it is when
    // compression is disabled.
    if (transport_->Settings().compression && !request_.headers.Has("Accept-Encoding")) {
        curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip");
    } else {
        curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, onRequestReady);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    setMethodAndBody();
    setHeaders();
}

void HttpStream::Transfer::setMethodAndBody() {
    const std::string& method = request_.method;
    const bool hasBody = request_.body.has_value() || static_cast<bool>(request_.bodySource);
    // NOBODY also tells curl not to wait for a body that a HEAD answer announces but never
    // carries. The early return means a body set on a HEAD request is ignored.
    if (method == "HEAD") {
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
        return;
    }
    if (!hasBody) {
        if (method == "GET") {
            curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        } else if (method == "POST") {
            // The explicit size of zero makes this a POST with an empty body; with a data pointer
            // set, curl does not turn to its read callback for one.
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "");
        } else {
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        return;
    }
    // Any method with a body goes through curl's POST handling; CUSTOMREQUEST then replaces just
    // the method word, so a PUT uploads the same way.
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (request_.bodySource) {
        curl_easy_setopt(easy_, CURLOPT_READFUNCTION, onUpload);
        curl_easy_setopt(easy_, CURLOPT_READDATA, this);
        // -1 tells curl the length is unknown, and HTTP/1.1 then sends the body in chunks.
        const curl_off_t length = request_.bodyLength ? static_cast<curl_off_t>(*request_.bodyLength) : -1;
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, length);
    } else {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
        // Curl does not copy this data. It points into request_, which the Transfer owns for as
        // long as the handle lives.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body->data());
    }
}

void HttpStream::Transfer::setHeaders() {
    for (const auto& [name, value] : request_.headers) {
        // curl frames the body itself.
        if (SameHeaderName(name, "Content-Length") || SameHeaderName(name, "Transfer-Encoding")) continue;
        // "Name;" is curl's way of sending a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    // Send only what the caller asked for: no default Accept, no Expect round trip.
    if (!request_.headers.Has("Accept")) headerList_ = curl_slist_append(headerList_, "Accept:");
    if (!request_.headers.Has("Expect")) headerList_ = curl_slist_append(headerList_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
}

// Returning anything but the full size would make curl abort the transfer.
std::size_t HttpStream::Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<Transfer*>(self)->headerLine(std::string_view(data, size * count));
    return size * count;
}

// Assembles one header block at a time: a status line starts it, an empty line ends it. When curl
// follows a 301 with a Location and then gets a 200, the first block is dropped at its empty line,
// the next status line starts afresh, and only the 200 block reaches `status` and `headers`.
void HttpStream::Transfer::headerLine(std::string_view raw) {
    if (headersDone_) return;  // trailers
    const std::string_view line = TrimSpaces(raw, " \t\r\n");
    if (raw.starts_with("HTTP/")) {
        blockStatus_ = statusOfLine(line);
        blockHeaders_ = HttpHeaders();
    } else if (line.empty()) {
        const bool interim = blockStatus_ < 200;
        const bool redirected =
            followRedirects_ && isFollowedRedirect(blockStatus_) && blockHeaders_.Has("Location");
        if (!interim && !redirected) {
            headersDone_ = true;
            status = blockStatus_;
            headers = std::move(blockHeaders_);
        }
    } else if (raw.front() == ' ' || raw.front() == '\t') {
        // An obsolete folded line continues the previous value.
        if (!blockHeaders_.Empty()) {
            auto fields = blockHeaders_.Fields();
            fields.back().second.append(" ").append(line);
            blockHeaders_ = HttpHeaders();
            for (auto& [name, value] : fields) blockHeaders_.Add(std::move(name), std::move(value));
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        blockHeaders_.Add(std::string(TrimSpaces(line.substr(0, colon), " \t\r\n")),
                          std::string(TrimSpaces(line.substr(colon + 1), " \t\r\n")));
    }
}

std::size_t HttpStream::Transfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    if (transfer.collectLimit_) {
        // A body of exactly the limit passes: with a limit of 100 and 90 collected, 10 more bytes
        // are accepted and 11 are not.
        if (transfer.collected_.size() + length > *transfer.collectLimit_) {
            // Curl will report only a write error; this flag lets failInBody throw BodyTooLarge
            // instead.
            transfer.overLimit_ = true;
            return 0;  // aborts the transfer
        }
        transfer.collected_.append(data, length);
        return length;
    }
    // Straight into the reader's buffer when it is waiting and nothing older is queued.
    std::size_t taken = 0;
    if (transfer.target_ != nullptr && transfer.unread() == 0) {
        // With room for 4096 bytes and 16384 arriving, 4096 go to the reader and the other 12288
        // to pending_.
        taken = std::min(length, transfer.targetRoom_ - transfer.targetFilled_);
        std::memcpy(transfer.target_ + transfer.targetFilled_, data, taken);
        transfer.targetFilled_ += taken;
    }
    // Pausing is allowed only when nothing was taken, because curl delivers the same chunk again
    // in full after a pause and bytes already copied would appear twice. The threshold is tested
    // before appending, so pending_ can exceed it by one chunk.
    if (taken == 0 && transfer.unread() >= kPauseAbove) {
        transfer.paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    transfer.pending_.append(data + taken, length - taken);
    return length;
}

std::size_t HttpStream::Transfer::onUpload(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    try {
        const std::size_t length = transfer.request_.bodySource(buffer, size * count);
        // A return of 0 marks the end of the body, so the wait for the answer starts here.
        if (length == 0) transfer.requestSentAt_ = Clock::now();
        return length;
    } catch (...) {
        // An exception must not unwind through curl's C code, so it is stored and the upload
        // aborted.
        transfer.uploadError_ = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

// Curl calls this once connected, just before it sends the request, so connecting does not count
// towards the header time-out. When curl follows a redirect it is called again and the clock
// restarts.
int HttpStream::Transfer::onRequestReady(void* self, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(self);
    // A streamed body starts the clock once it has been sent in full.
    if (!transfer.request_.bodySource) transfer.requestSentAt_ = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Returns when `ready` holds or the transfer has finished, and the caller must find out which.
// `ready` is tested first, so a condition already met costs no network work.
void HttpStream::Transfer::driveUntil(const std::function<bool()>& ready) {
    while (!ready() && !finished_) {
        if (context_.Done()) {
            // Released before throwing; the connection is in mid-exchange and cannot be reused.
            finish(false);
            context_.Throw();
        }
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
            // A multi error has no CURLcode of its own, so a general failure code is recorded and
            // the real reason goes into errorText_ for describeResult.
            result_ = CURLE_FAILED_INIT;
            finished_ = true;
            std::snprintf(errorText_, sizeof errorText_, "%s", curl_multi_strerror(code));
            break;
        }
        collectResult();
        // Tested again because the callbacks have just run; polling now could sleep although the
        // awaited data is already here.
        if (ready() || finished_) break;
        if (!headersDone_ && requestSentAt_ &&
            Clock::now() >= *requestSentAt_ + transport_->Settings().responseHeaderTimeout) {
            failBeforeHeaders("timeout awaiting response headers");
        }
        // Returns early on socket activity or a wake-up. A wake-up sent before the poll starts
        // still ends it at once, so a cancellation after the check above is not missed.
        curl_multi_poll(multi_, nullptr, 0, millisecondsToWait(), nullptr);
    }
}

void HttpStream::Transfer::collectResult() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
            finished_ = true;
            result_ = message->data.result;
        }
    }
}

int HttpStream::Transfer::millisecondsToWait() const {
    const auto now = Clock::now();
    auto until = now + kLongestWait;
    if (!headersDone_ && requestSentAt_) {
        until = std::min(until, *requestSentAt_ + transport_->Settings().responseHeaderTimeout);
    }
    if (const auto deadline = context_.Deadline()) until = std::min(until, *deadline);
    // The cast rounds down, so 0.4 ms left would give 0 and make the loop spin until the deadline;
    // adding one waits just past it. The clamp turns a deadline already past into 0 and trims
    // 10001 to 10000.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    return static_cast<int>(std::clamp<long long>(wait, 0, 10'000));
}

std::string HttpStream::Transfer::describeResult() const {
    std::string text = curl_easy_strerror(result_);
    if (errorText_[0] != '\0') text.append(": ").append(errorText_);
    return text;
}

void HttpStream::Transfer::failBeforeHeaders(const std::string& what) {
    finish(false);
    // An ended context takes precedence, so a cancellation is not reported as the network error it
    // caused.
    if (context_.Done()) context_.Throw();
    throw TransportError(what);
}

void HttpStream::Transfer::failInBody() {
    const bool overLimit = overLimit_;
    const std::string what = describeResult();
    finish(false);
    // The limit comes first, then an ended context, and only then the general read error.
    if (overLimit) throw BodyTooLarge();
    if (context_.Done()) context_.Throw();
    throw BodyReadError(what);
}

// Returns at once when the headers are already in, so ReadWhole can call it again. A transfer that
// fails after its headers passes here and reports the failure when the body is read.
void HttpStream::Transfer::WaitForHeaders() {
    driveUntil([this] { return headersDone_; });
    if (headersDone_) return;
    if (uploadError_) {
        try {
            std::rethrow_exception(uploadError_);
        } catch (const std::exception& error) {
            failBeforeHeaders(std::string("request body: ") + error.what());
        } catch (...) {
            failBeforeHeaders("request body failed");
        }
    }
    // Curl can succeed without any block having been accepted as final, for example when no valid
    // status was received.
    failBeforeHeaders(result_ == CURLE_OK ? std::string("no answer") : describeResult());
}

std::optional<std::string> HttpStream::Transfer::RedirectTarget() const {
    if (easy_ == nullptr || !isFollowedRedirect(status) || !headers.Has("Location")) return std::nullopt;
    char* target = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target);
    if (target == nullptr) return std::nullopt;
    // Curl owns the string and frees it with the handle, so it is copied here; openTransfer asks
    // for it before Close.
    return std::string(target);
}

HttpResponse HttpStream::Transfer::ReadWhole() {
    WaitForHeaders();
    // The condition never holds, so this runs until the transfer finishes, with onBody filling
    // collected_.
    driveUntil([] { return false; });
    if (result_ != CURLE_OK) failInBody();
    HttpResponse response{status, std::move(headers), std::move(collected_)};
    finish(true);
    return response;
}

std::size_t HttpStream::Transfer::Read(char* buffer, std::size_t capacity) {
    if (capacity == 0) return 0;
    // Queued bytes are older than anything still to arrive, so they are served first, without
    // driving the transfer.
    if (unread() == 0 && easy_ != nullptr) {
        target_ = buffer;
        targetRoom_ = capacity;
        targetFilled_ = 0;
        // Clears target_ even when driveUntil throws; a later onBody would otherwise write into a
        // buffer the caller may have released.
        struct ForgetTarget {
            char*& target;
            ~ForgetTarget() { target = nullptr; }
        } forget{target_};
        if (paused_) {
            // Cleared before resuming, since curl may call onBody inside that call and pause
            // again.
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over data at once
        }
        driveUntil([this] { return targetFilled_ > 0 || unread() > 0 || paused_; });
        if (targetFilled_ > 0) return targetFilled_;
    }
    if (unread() > 0) {
        const std::size_t length = std::min(capacity, unread());
        std::memcpy(buffer, pending_.data() + pendingOffset_, length);
        pendingOffset_ += length;
        if (unread() == 0) {
            pending_.clear();
            pendingOffset_ = 0;
        }
        return length;
    }
    // Reached only once the queue is empty, so bytes received before a failure are delivered
    // before it is thrown.
    if (easy_ != nullptr && result_ != CURLE_OK) failInBody();
    // After an early Close, what was queued can still be read; then this reports that the rest is
    // missing instead of pretending the body ended.
    if (easy_ == nullptr && !completed()) throw BodyReadError("body closed");
    finish(true);
    return 0;
}

// Later calls do nothing, so Close, Read and the destructor may all call it. The Waker is detached
// first, so no other thread can touch the multi handle while it is returned or destroyed.
void HttpStream::Transfer::finish(bool keepConnection) {
    if (easy_ == nullptr) return;
    waker_->Forget();
    wakeOnEnd_.Reset();
    std::string server;
    if (keepConnection) {
        char* effective = nullptr;
        // Redirects followed by curl may have ended at another server, so the connection is filed
        // under the last address, not the requested one. The string belongs to the easy handle and
        // must be read before its cleanup.
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
        if (const auto url = ParseUrl(effective != nullptr ? effective : "")) server = ServerKey(*url);
    }
    // The easy handle leaves the multi handle before it is cleaned up, and the lists it points to
    // are freed last.
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    curl_slist_free_all(mappedTarget_);
    mappedTarget_ = nullptr;
    if (keepConnection && !server.empty()) {
        transport_->GiveBackConnection(server, multi_);
    } else {
        curl_multi_cleanup(multi_);
    }
    multi_ = nullptr;
}

namespace {

// The request a redirect with `status` to `target` asks for, refused when it leaves the origin.
// Methods change as curl changes them when it follows by itself.
HttpRequest redirectedRequest(const HttpRequest& request, int status, std::string target) {
    const std::string origin = OriginOf(target);
    // An empty origin is refused by itself; otherwise two addresses without one would compare as
    // equal.
    if (origin.empty() || origin != OriginOf(request.url)) {
        throw TransportError("redirect to another server refused: the request carries a secret");
    }
    HttpRequest next = request;
    next.url = std::move(target);
    // 303 turns everything but HEAD into GET, 301 and 302 only POST, and 307 and 308 nothing: a
    // PUT stays a PUT after 302 but becomes a GET after 303.
    const bool becomesGet = status == 303 ? request.method != "HEAD"
                                          : (status == 301 || status == 302) && request.method == "POST";
    if (becomesGet) {
        next.method = "GET";
        next.body.reset();
        next.bodySource = nullptr;
        next.bodyLength.reset();
        next.headers.Remove("Content-Type");
    } else if (next.bodySource) {
        throw TransportError("redirect refused: a streamed body cannot be sent again");
    }
    return next;
}

// A transfer whose headers are in, after the redirects that HttpClient follows itself.
std::unique_ptr<HttpStream::Transfer> openTransfer(const std::shared_ptr<Transport>& transport,
                                                   const ClientSettings& settings, const Context& context,
                                                   HttpRequest request,
                                                   std::optional<std::size_t> collectLimit) {
    // Here curl follows the redirects itself or nobody does, so one transfer is enough.
    if (!request.redirectsStayOnOrigin || !settings.followRedirects) {
        auto transfer = std::make_unique<HttpStream::Transfer>(transport, settings, std::move(request),
                                                               context, collectLimit);
        transfer->WaitForHeaders();
        return transfer;
    }
    // Each round is a new Transfer with its own time-out, and `request` is copied into it because
    // the next round is derived from it. With maxRedirects at 3, three redirects are followed and
    // the fourth throws.
    for (long redirects = 0;; ++redirects) {
        auto transfer =
            std::make_unique<HttpStream::Transfer>(transport, settings, request, context, collectLimit);
        transfer->WaitForHeaders();
        auto target = transfer->RedirectTarget();
        if (!target) return transfer;
        const int status = transfer->status;
        transfer->Close();
        if (redirects >= settings.maxRedirects) throw TransportError("too many redirects");
        request = redirectedRequest(request, status, std::move(*target));
    }
}

}  // namespace

HttpClient::HttpClient(std::shared_ptr<Transport> transport, ClientSettings settings)
    : transport_(std::move(transport)), settings_(settings) {}

// The copy shares the transport, and thus its connections; the stall time-out still applies.
HttpClient HttpClient::WithoutTimeout() const {
    ClientSettings settings = settings_;
    settings.timeout = Clock::duration::zero();
    return HttpClient(transport_, settings);
}

HttpResponse HttpClient::Send(const Context& context, const HttpRequest& request,
                              std::size_t bodyLimit) const {
    return openTransfer(transport_, settings_, context, request, bodyLimit)->ReadWhole();
}

// Returns once the final headers are in, so connection failures and refused redirects are thrown
// here, not from Read.
std::unique_ptr<HttpStream> HttpClient::Open(const Context& context, HttpRequest request) const {
    return std::make_unique<HttpStream>(
        openTransfer(transport_, settings_, context, std::move(request), std::nullopt));
}

void HttpClient::CloseIdleConnections() const {
    transport_->CloseIdleConnections();
}

HttpStream::HttpStream(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
// Defined here because destroying the unique_ptr needs the complete Transfer type.
HttpStream::~HttpStream() = default;
int HttpStream::Status() const {
    return transfer_->status;
}
const HttpHeaders& HttpStream::Headers() const {
    return transfer_->headers;
}
std::size_t HttpStream::Read(char* buffer, std::size_t capacity) {
    return transfer_->Read(buffer, capacity);
}
void HttpStream::Close() {
    transfer_->Close();
}

std::string HttpStream::ReadAll(std::size_t limit) {
    // Sized once from the announced length: growing a large body step by step copies it at every step.
    std::string body;
    // Capped by the limit, so an announced length alone cannot cause a huge allocation.
    if (const auto announced = Headers().ContentLength()) body.reserve(std::min(*announced, limit));
    char buffer[65536];
    while (const std::size_t received = Read(buffer, sizeof buffer)) {
        // body.size() never exceeds `limit`, so the subtraction cannot wrap, while adding the two
        // sizes could overflow for a very large limit. A body of exactly `limit` bytes is
        // accepted.
        if (received > limit - body.size()) {
            Close();
            throw BodyTooLarge();
        }
        body.append(buffer, received);
    }
    return body;
}

}  // namespace vornex
