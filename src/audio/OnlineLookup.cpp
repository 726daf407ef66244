// The online lookup over libcurl: the search request, its JSON reply and the
// cover download, each bounded in time and size.
#include "audio/OnlineLookup.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "remote/HttpRequest.h"

namespace audio {

namespace {

constexpr int kResolveAttempts = 3;
constexpr auto kResolvePause = std::chrono::seconds(2);
// A cover larger than this on either side is refused before it is decoded:
// a few bytes of JPEG can claim a picture of gigabytes.
constexpr unsigned kMaxCoverSide = 4096;

std::mutex settingsMutex;
OnlineLookupSettings& TheSettings()
{
    static OnlineLookupSettings settings;
    return settings;
}

bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

enum class Fetch { Ok, Unresolved, Failed, TooLarge, Cancelled };

struct Transfer
{
    std::string body;
    size_t limit = 0;
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
};

size_t Collect(char* data, size_t size, size_t count, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t.body.size() + n > t.limit) {
        t.tooLarge = true;
        return 0; // ends the transfer
    }
    t.body.append(data, n);
    return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return Cancelled(static_cast<Transfer*>(user)->cancel) ? 1 : 0;
}

// The language of the application's catalogue ("de" for de_DE); it does not
// change after start-up, so reading it here is safe.
std::string Language()
{
    if (!wxTheApp || !wxGetApp().locale) return {};
    return std::string(wxGetApp().locale->GetCanonicalName().Left(2).utf8_str());
}

// One GET of url into t.body. A host that does not resolve is tried again,
// kResolveAttempts times in all, with a pause after each failure but the last.
Fetch Get(const std::string& url, const OnlineLookupSettings& settings, Transfer& t)
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Fetch::Failed;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-type: text/html; charset=utf-8");
    const std::string language = Language();
    if (!language.empty()) headers = curl_slist_append(headers, ("Accept-Language: " + language).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.timeoutSeconds);
    // a server that sends nothing for the time-out is given up; one that
    // trickles is bounded by the whole transfer's time
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings.timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 6 * settings.timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t.limit));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (!settings.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());

    CURLcode result = CURLE_FAILED_INIT;
    for (int attempt = 1; attempt <= kResolveAttempts; ++attempt) {
        t.body.clear();
        result = curl_easy_perform(c);
        if (result != CURLE_COULDNT_RESOLVE_HOST || attempt == kResolveAttempts) break;
        const auto until = std::chrono::steady_clock::now() + kResolvePause;
        while (std::chrono::steady_clock::now() < until) {
            if (Cancelled(t.cancel)) return Fetch::Cancelled;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (Cancelled(t.cancel)) return Fetch::Cancelled;
    if (result == CURLE_COULDNT_RESOLVE_HOST) return Fetch::Unresolved;
    if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) return Fetch::TooLarge;
    if (result != CURLE_OK) return Fetch::Failed;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status >= 400 ? Fetch::Failed : Fetch::Ok;
}

std::string PercentEncoded(const wxString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char byte : std::string(text.utf8_str())) {
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += char(byte);
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// Artist and title each encoded whole, so an "&" or "+" in a name stays part
// of it; the "+" between them is the only one left bare.
std::string SearchTerm(const wxString& artist, const wxString& title)
{
    if (artist.empty()) return PercentEncoded(title);
    if (title.empty()) return PercentEncoded(artist);
    return PercentEncoded(artist) + "+" + PercentEncoded(title);
}

// A member that is missing, null or no text counts as missing.
bool Text(const nlohmann::json& object, const char* key, wxString& value)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    value = wxString::FromUTF8(it->get_ref<const std::string&>());
    return true;
}

// Width and height from the frame header of a JPEG; false when the data is
// no JPEG or ends before it.
bool JpegSize(const std::string& data, unsigned& width, unsigned& height)
{
    const auto byte = [&](size_t i) { return unsigned(static_cast<unsigned char>(data[i])); };
    if (data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return false;
    size_t i = 2;
    while (i + 4 <= data.size()) {
        if (byte(i) != 0xFF) return false;
        const unsigned marker = byte(i + 1);
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false; // no frame header before the data
        const size_t length = (byte(i + 2) << 8) | byte(i + 3);
        if (length < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > data.size()) return false;
            height = (byte(i + 5) << 8) | byte(i + 6);
            width = (byte(i + 7) << 8) | byte(i + 8);
            return true;
        }
        i += 2 + length;
    }
    return false;
}

} // namespace

void SetOnlineLookupSettings(const OnlineLookupSettings& settings)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    TheSettings() = settings;
}

OnlineLookupSettings GetOnlineLookupSettings()
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    return TheSettings();
}

wxImage DownloadImage(const wxString& address, const std::atomic<bool>* cancel)
{
    const std::string url(address.utf8_str());
    ::Log("audio::DownloadImage" + wxString::FromUTF8(HttpRequests::Redacted(url)), 0);
    const OnlineLookupSettings settings = GetOnlineLookupSettings();
    Transfer t;
    t.limit = settings.maxImageBytes;
    t.cancel = cancel;
    const Fetch fetched = Get(url, settings, t);
    if (fetched == Fetch::Cancelled) return wxImage();
    if (fetched == Fetch::Ok) ::Log(wxString::Format("Image size: %lu", (unsigned long)t.body.size()), 0);
    unsigned width = 0, height = 0;
    if (fetched != Fetch::Ok || (JpegSize(t.body, width, height) && (width > kMaxCoverSide || height > kMaxCoverSide))) {
        ::Log(_("Unable to download image"), 0);
        return wxImage();
    }
    wxImage image;
    if (!width || !height || !wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) return image;
    // the decoder's complaints about a broken picture are no one's business
    // here: no dialog may come of them
    wxLogNull quiet;
    wxMemoryInputStream stream(t.body.data(), t.body.size());
    if (!image.LoadFile(stream, wxBITMAP_TYPE_JPEG, -1)) return wxImage();
    return image;
}

TrackMetaData UpdateMetaDataFromItunes(TrackMetaData& record, const std::atomic<bool>* cancel)
{
    ::Log("audio::UpdateMetaDataFromItunes", 0);
    const OnlineLookupSettings settings = GetOnlineLookupSettings();
    std::string service = settings.service;
    while (!service.empty() && service.back() == '/') service.pop_back();
    const std::string url = service + "/search?limit=1&version=1&media=music&term=" +
                            SearchTerm(record.artist, record.title);

    Transfer t;
    t.limit = settings.maxReplyBytes;
    t.cancel = cancel;
    wxString message;
    switch (Get(url, settings, t)) {
    case Fetch::Cancelled:
        return record;
    case Fetch::Unresolved:
        message = _("Unable to connect to itunes.");
        break;
    case Fetch::Failed:
        message = _("Unable to connect to itunes");
        break;
    case Fetch::TooLarge:
        message = _("Received data not usable");
        break;
    case Fetch::Ok:
        break;
    }
    if (!message.empty()) {
        ::Log(message, 0);
        return record;
    }

    const nlohmann::json reply = nlohmann::json::parse(t.body, nullptr, false, true);
    if (reply.is_discarded() || !reply.is_object()) {
        ::Log(_("Received data not usable"), 0);
        return record;
    }
    long long count = 0;
    const auto countIt = reply.find("resultCount");
    if (countIt != reply.end() && countIt->is_number_integer()) count = countIt->get<long long>();
    const nlohmann::json* first = nullptr;
    const auto results = reply.find("results");
    if (results != reply.end() && results->is_array() && !results->empty() && (*results)[0].is_object())
        first = &(*results)[0];
    wxString kind;
    if (count < 1 || !first || !Text(*first, "kind", kind) || kind != "song") {
        ::Log(_("No results found at iTunes for query."), 0);
        return record;
    }

    TrackMetaData found = record;
    wxString value;
    if (found.linkUrl.empty() && Text(*first, "itemLinkUrl", value)) found.linkUrl = value;
    if (found.album.empty() && Text(*first, "itemParentName", value)) found.album = value;
    if (found.artworkUrl.empty() && Text(*first, "artworkUrl100", value)) found.artworkUrl = value;
    if (Cancelled(cancel)) return record;
    if (!found.artworkUrl.empty()) {
        found.cover = DownloadImage(found.artworkUrl, cancel);
        if (Cancelled(cancel)) return record;
    }
    record = found;
    return record;
}

} // namespace audio
