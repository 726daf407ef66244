// HTTP requests of button actions on libcurl, one short-lived thread each.
#include "remote/HttpRequest.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// Shared by Start, the request threads, WaitForAll and the setters; every field is read and
// written only while mutex is held.
struct State
{
    std::mutex mutex;
    // Notified when stopping is set and after each decrement of inFlight, which wakes both the
    // retry pause in Run and the wait in WaitForAll.
    std::condition_variable changed;
    // Counts requests from the increment in Start to the decrement at the very end of Run; Start
    // refuses a new request while it is at kMaxInFlight.
    int inFlight = 0;
    bool stopping = false;
    HttpRequests::LogLine log;
    // Empty leaves libcurl with its default certificate store.
    std::string caFile;
};

// Never freed: request threads that outlive the wait at exit still find it.
State& TheState()
{
    static State* state = new State;
    return *state;
}

void Write(const std::string& text, int type)
{
    // The callback is copied under the lock and called outside it, so a log function that calls
    // SetLog or Start does not deadlock on the non-recursive mutex.
    HttpRequests::LogLine log;
    {
        std::lock_guard<std::mutex> lock(TheState().mutex);
        log = TheState().log;
    }
    if (log) log(text, type);
}

// Body bytes are thrown away; returning the full count keeps libcurl from ending the transfer with
// a write error.
size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Polled by libcurl during a transfer; a nonzero return makes curl_easy_perform end with
// CURLE_ABORTED_BY_CALLBACK, so WaitForAll's stopping flag cuts running transfers short.
int Abort(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    std::lock_guard<std::mutex> lock(TheState().mutex);
    return TheState().stopping ? 1 : 0;
}

// Scheme, host and port checked; false with the reason otherwise.
bool Check(const std::string& url, std::string& why)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        why = "not a valid URL";
        return false;
    }
    char* scheme = nullptr;
    curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
    const std::string s = scheme ? scheme : "";
    curl_free(scheme);
    if (s != "http" && s != "https") {
        why = "only http and https are supported";
        return false;
    }
    char* port = nullptr;
    // Without the CURLU_DEFAULT_PORT flag, only a port written in the URL is returned, so a URL
    // without one passes with its scheme's default; a port of 0 parses to 0 and is refused.
    if (curl_url_get(u.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK && port) {
        const long p = std::strtol(port, nullptr, 10);
        curl_free(port);
        if (p < 1 || p > 65535) {
            why = "port out of range";
            return false;
        }
    }
    return true;
}

void Run(const std::string url)
{
    State& state = TheState();
    std::string caFile;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        caFile = state.caFile;
    }
    const std::string shown = HttpRequests::Redacted(url);
    CURL* curl = curl_easy_init();
    CURLcode result = CURLE_FAILED_INIT;
    long status = 0;
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Restricts libcurl to the two schemes Check already allowed.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for its timeouts, which a process with several request
        // threads needs.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, HttpRequests::kConnectTimeoutS);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, HttpRequests::kTotalTimeoutS);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        // Progress reporting must be on, or Abort is never called.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Abort);
        if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        // With three attempts and a 2000 ms pause, a host that refuses connections costs at most
        // three tries and two pauses; a connect timeout gives CURLE_OPERATION_TIMEDOUT and ends
        // the loop at once.
        for (int attempt = 1; attempt <= HttpRequests::kAttempts; ++attempt) {
            result = curl_easy_perform(curl);
            // Only a connection that could not be made is tried again.
            if (result != CURLE_COULDNT_CONNECT && result != CURLE_COULDNT_RESOLVE_HOST) break;
            if (attempt == HttpRequests::kAttempts) break;
            std::unique_lock<std::mutex> lock(state.mutex);
            // The pause ends early, and so do the retries, once WaitForAll sets stopping; result
            // then keeps the last connection error.
            if (state.changed.wait_for(lock, std::chrono::milliseconds(HttpRequests::kRetryPauseMs),
                                       [&] { return state.stopping; }))
                break;
        }
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
    }
    // A transfer error is logged as type 1, a completed transfer with status 400 or more as type
    // 2; success writes nothing.
    if (result != CURLE_OK)
        Write("HTTP request to " + shown + " failed: " + curl_easy_strerror(result), 1);
    else if (status >= 400)
        Write("HTTP request to " + shown + " answered with status " + std::to_string(status), 2);
    // The decrement comes last, so WaitForAll counts this thread as running until its log line is
    // written.
    std::lock_guard<std::mutex> lock(state.mutex);
    --state.inFlight;
    state.changed.notify_all();
}

} // namespace

void HttpRequests::SetLog(LogLine log)
{
    std::lock_guard<std::mutex> lock(TheState().mutex);
    TheState().log = std::move(log);
}

void HttpRequests::SetCertificateAuthority(const std::string& file)
{
    std::lock_guard<std::mutex> lock(TheState().mutex);
    TheState().caFile = file;
}

std::string HttpRequests::Redacted(const std::string& url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    // An unparsable URL gives an empty string, which callers must allow for.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    // Clearing user, password and login options removes them from the URL rebuilt at the end.
    curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_OPTIONS, nullptr, 0);
    char* query = nullptr;
    // Example: the query key=abc&flag becomes key=***&flag; a parameter without = keeps its whole
    // text.
    if (curl_url_get(u.get(), CURLUPART_QUERY, &query, 0) == CURLUE_OK && query) {
        // The names stay, which tell the request apart; the values go.
        std::string shown;
        std::string item;
        // The stream holds its own copy of the text, so query can be freed before it is read.
        std::istringstream items(query);
        curl_free(query);
        while (std::getline(items, item, '&')) {
            const size_t equals = item.find('=');
            if (!shown.empty()) shown += '&';
            shown += equals == std::string::npos ? item : item.substr(0, equals + 1) + "***";
        }
        if (curl_url_set(u.get(), CURLUPART_QUERY, shown.c_str(), 0) != CURLUE_OK) return {};
    }
    char* out = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return {};
    std::string text = out;
    curl_free(out);
    return text;
}

bool HttpRequests::Start(const std::string& url)
{
    static std::once_flag init;
    // libcurl's global setup runs once, before any request thread makes an easy handle.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::string why;
    if (!Check(url, why)) {
        const std::string shown = Redacted(url);
        Write("HTTP request refused (" + why + ")" + (shown.empty() ? "" : ": " + shown), 1);
        return false;
    }
    State& state = TheState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // While WaitForAll runs nothing new starts, and no log line is written for the refusal.
        if (state.stopping) return false;
        if (state.inFlight >= kMaxInFlight) {
            // Logged outside the lock below.
            why = "dropped";
        } else {
            // Counting under the same lock that checked stopping, before the thread exists, means
            // WaitForAll cannot miss a request that is about to start.
            ++state.inFlight;
        }
    }
    if (!why.empty()) {
        Write("HTTP request dropped, " + std::to_string(kMaxInFlight) +
                  " requests are running: " + Redacted(url),
              2);
        return false;
    }
    try {
        std::thread(Run, url).detach();
    } catch (const std::system_error&) {
        // Thread creation threw, so the count taken above is given back and a waiting WaitForAll
        // is woken.
        std::lock_guard<std::mutex> lock(state.mutex);
        --state.inFlight;
        state.changed.notify_all();
        Write("HTTP request not started: no thread", 1);
        return false;
    }
    return true;
}

bool HttpRequests::WaitForAll(int timeoutMs)
{
    State& state = TheState();
    std::unique_lock<std::mutex> lock(state.mutex);
    // Setting stopping wakes retry pauses and makes Abort end running transfers at their next
    // progress callback.
    state.stopping = true;
    state.changed.notify_all();
    const bool done = state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                             [&] { return state.inFlight == 0; });
    // Cleared even after a timeout, so Start accepts requests again and threads still running are
    // no longer asked to abort.
    state.stopping = false;
    return done;
}

int HttpRequests::InFlight()
{
    std::lock_guard<std::mutex> lock(TheState().mutex);
    return TheState().inFlight;
}
