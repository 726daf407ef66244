// Audio CD drives: the drive list, track lists and lengths, CD-TEXT and the
// CDDB entry (from libcddb2's local cache; a network lookup, when a server
// is set, runs on a worker and fills the cache for the next request).
#include "cd_drive.h"
#include "internal.h"

#include <cddb/cddb.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace vlt {
namespace {

std::mutex cdMtx;
bool useImages = false;
std::vector<std::string> images;
std::string cddbCacheDir;
std::string cddbHost, cddbPath;
int cddbPort = 80;
std::set<unsigned> lookupsRunning;
// libcddb keeps process-wide state (it remembers queries): one user at a
// time. A network lookup holds it throughout; a request meanwhile finds
// no entry rather than waiting for the server.
std::mutex cddbMtx;

void quietLog(cdio_log_level_t, const char *) {}

void setUpLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // both libraries write to stderr by default; a missing drive or disc
        // is an answer here, not a message
        cdio_log_set_handler(quietLog);
        cddb_log_set_level(CDDB_LOG_NONE);
    });
}

// The drive's device or image path; false when there is no such drive.
bool drivePath(DWORD drive, std::string &path, bool &image) {
    setUpLibraries();
    {
        std::lock_guard<std::mutex> g(cdMtx);
        if (useImages) {
            if (drive >= images.size()) return false;
            path = images[drive];
            image = true;
            return true;
        }
    }
    image = false;
    char **devs = cdio_get_devices(DRIVER_DEVICE);
    if (!devs) return false;
    DWORD n = 0;
    while (devs[n] && n <= drive) ++n;
    const bool found = n > drive && devs[drive];
    if (found) path = devs[drive];
    cdio_free_device_list(devs);
    return found;
}

// Texts handed back to the caller live until the thread's next CD call.
thread_local std::string tlsVendor, tlsProduct, tlsRev, tlsId;

std::string trimmed(const char *s) {
    std::string t(s ? s : "");
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
}

// The CDDB disc of the open disc's table of contents, with its id computed.
cddb_disc_t *cddbDiscOf(const CdDisc &d) {
    cddb_disc_t *disc = cddb_disc_new();
    if (!disc) return nullptr;
    for (int t = 0; t < d.tracks; ++t) {
        cddb_track_t *tr = cddb_track_new();
        cddb_track_set_frame_offset(tr, cdio_get_track_lsn(d.cdio, track_t(d.firstTrack + t)) + CDIO_PREGAP_SECTORS);
        cddb_disc_add_track(disc, tr);
    }
    const lsn_t leadout = cdio_get_track_lsn(d.cdio, CDIO_CDROM_LEADOUT_TRACK);
    cddb_disc_set_length(disc, unsigned((leadout + CDIO_PREGAP_SECTORS) / CDIO_CD_FRAMES_PER_SEC));
    cddb_disc_calc_discid(disc);
    return disc;
}

cddb_conn_t *newConnection(bool network) {
    cddb_conn_t *c = cddb_new();
    if (!c) return nullptr;
    std::string dir, host, path;
    int port;
    {
        std::lock_guard<std::mutex> g(cdMtx);
        dir = cddbCacheDir;
        host = cddbHost;
        path = cddbPath;
        port = cddbPort;
    }
    if (!dir.empty()) cddb_cache_set_dir(c, dir.c_str());
    if (network) {
        cddb_cache_enable(c);  // a successful read is written to the cache
        cddb_http_enable(c);
        cddb_set_server_name(c, host.c_str());
        cddb_set_server_port(c, port);
        cddb_set_http_path_query(c, path.c_str());
        cddb_set_timeout(c, 10);
    } else {
        cddb_cache_only(c);
    }
    return c;
}

// The entry in the text form of CDDB entries: one "KEY=value" a line.
std::string entryText(cddb_disc_t *disc) {
    std::string s = "# xmcd\n";
    char line[32];
    std::snprintf(line, sizeof line, "DISCID=%08x\n", cddb_disc_get_discid(disc));
    s += line;
    const char *artist = cddb_disc_get_artist(disc), *title = cddb_disc_get_title(disc);
    s += "DTITLE=" + std::string(artist ? artist : "") + " / " + (title ? title : "") + "\n";
    const int n = cddb_disc_get_track_count(disc);
    for (int t = 0; t < n; ++t) {
        cddb_track_t *tr = cddb_disc_get_track(disc, t);
        const char *tt = tr ? cddb_track_get_title(tr) : nullptr;
        // libcddb splits "artist / title" track entries: put them together
        const char *ta = tr ? cddb_track_get_artist(tr) : nullptr;
        // libcddb gives a track the entry has no line for an empty title:
        // leave its line out, so callers fall back to their own title
        if (!tt || !*tt) continue;
        std::string value = tt;
        if (ta && *ta && (!artist || std::strcmp(ta, artist) != 0)) value = std::string(ta) + " / " + value;
        std::snprintf(line, sizeof line, "TTITLE%d=", t);
        s += line;
        // a line break inside a title would start a new entry line
        for (char c : value) s += (c == '\r' || c == '\n') ? ' ' : c;
        s += "\n";
    }
    return s;
}

// Asks the server on a worker; the read lands in the cache.
void startNetworkLookup(const CdDisc &d) {
    cddb_disc_t *disc = cddbDiscOf(d);
    if (!disc) return;
    const unsigned id = cddb_disc_get_discid(disc);
    {
        std::lock_guard<std::mutex> g(cdMtx);
        if (cddbHost.empty() || !lookupsRunning.insert(id).second) {
            cddb_disc_destroy(disc);
            return;
        }
    }
    // detached: a lookup can take the server's time, nobody waits for it
    std::thread([disc, id] {
        std::unique_lock<std::mutex> lk(cddbMtx);
        if (cddb_conn_t *c = newConnection(true)) {
            // libcddb writes the entry in place while a reader may look: it
            // goes to a folder of its own first and is renamed into the cache
            const std::string cache = cddb_cache_get_dir(c);
            char name[32];
            std::snprintf(name, sizeof name, "/.incoming-%08x", id);
            const std::string incoming = cache + name;
            ::mkdir(cache.c_str(), 0755);
            cddb_cache_set_dir(c, incoming.c_str());
            if (cddb_query(c, disc) > 0 && cddb_read(c, disc) == 1) {
                const char *cat = cddb_disc_get_category_str(disc);
                std::snprintf(name, sizeof name, "/%08x", id);
                const std::string from = incoming + "/" + cat + name, dir = cache + "/" + cat;
                ::mkdir(dir.c_str(), 0755);
                std::rename(from.c_str(), (dir + name).c_str());
                ::rmdir((incoming + "/" + cat).c_str());
            }
            ::rmdir(incoming.c_str());
            cddb_destroy(c);
        }
        cddb_disc_destroy(disc);
        lk.unlock();
        std::lock_guard<std::mutex> g(cdMtx);
        lookupsRunning.erase(id);
    }).detach();
}

const char *cddbEntry(const CdDisc &d) {
    std::unique_lock<std::mutex> lk(cddbMtx, std::try_to_lock);
    if (!lk) return fail(BASS_ERROR_NOTAVAIL, static_cast<const char *>(nullptr));
    cddb_disc_t *disc = cddbDiscOf(d);
    cddb_conn_t *c = disc ? newConnection(false) : nullptr;
    bool found = false;
    if (c && cddb_query(c, disc) > 0 && cddb_read(c, disc) == 1) {
        // libcddb also reports an entry it could not parse as read: one
        // without a single title is none, and must not hide the CD-TEXT
        bool titled = cddb_disc_get_title(disc) && *cddb_disc_get_title(disc);
        for (int t = 0; t < cddb_disc_get_track_count(disc) && !titled; ++t) {
            cddb_track_t *tr = cddb_disc_get_track(disc, t);
            titled = tr && cddb_track_get_title(tr) && *cddb_track_get_title(tr);
        }
        if (titled) {
            tlsId = entryText(disc);
            found = true;
        }
    }
    if (c) cddb_destroy(c);
    if (disc) cddb_disc_destroy(disc);
    if (found) return tlsId.c_str();
    lk.unlock();
    startNetworkLookup(d);
    return fail(BASS_ERROR_NOTAVAIL, static_cast<const char *>(nullptr));
}

// CD-TEXT as NUL-terminated "KEY=value" entries ending with an empty one;
// track entries are numbered from 1 in disc order.
const char *cdText(const CdDisc &d) {
    cdtext_t *ct = cdio_get_cdtext(d.cdio);
    if (!ct) return fail(BASS_ERROR_NOTAVAIL, static_cast<const char *>(nullptr));
    static const struct {
        cdtext_field_t field;
        const char *key;
    } fields[] = {{CDTEXT_FIELD_TITLE, "TITLE"}, {CDTEXT_FIELD_PERFORMER, "PERFORMER"}};
    std::string s;
    auto add = [&](const char *key, int n, const char *value) {
        if (!value) return;
        s += key;
        if (n > 0) s += std::to_string(n);
        s += '=';
        s += value;
        s += '\0';
    };
    for (auto &f : fields) add(f.key, 0, cdtext_get_const(ct, f.field, 0));
    for (int t = 0; t < d.tracks; ++t)
        for (auto &f : fields) add(f.key, t + 1, cdtext_get_const(ct, f.field, track_t(d.firstTrack + t)));
    if (s.empty()) return fail(BASS_ERROR_NOTAVAIL, static_cast<const char *>(nullptr));
    s += '\0';
    tlsId = s;
    return tlsId.data();
}

}  // namespace

void setCdDriveImages(const std::vector<std::string> &cueSheets) {
    std::lock_guard<std::mutex> g(cdMtx);
    images = cueSheets;
    useImages = !cueSheets.empty();
}

void setCddbCache(const std::string &dir) {
    std::lock_guard<std::mutex> g(cdMtx);
    cddbCacheDir = dir;
}

void setCddbServer(const std::string &host, int port, const std::string &path) {
    std::lock_guard<std::mutex> g(cdMtx);
    cddbHost = host;
    cddbPort = port;
    cddbPath = path;
}

CdDisc::~CdDisc() {
    if (cdio) cdio_destroy(cdio);
}

int CdDisc::trackNumber(DWORD track) const {
    if (track >= DWORD(tracks)) return fail(BASS_ERROR_CDTRACK, 0);
    return firstTrack + int(track);
}

bool openCdDisc(DWORD drive, CdDisc &d) {
    std::string path;
    if (!drivePath(drive, path, d.image)) return fail(BASS_ERROR_DEVICE, false);
    if (path.empty()) return fail(BASS_ERROR_NOCD, false);
    errno = 0;
    d.cdio = cdio_open(path.c_str(), d.image ? DRIVER_BINCUE : DRIVER_DEVICE);
    if (!d.cdio) return fail(errno == EBUSY ? BASS_ERROR_BUSY : BASS_ERROR_NOCD, false);
    const track_t first = cdio_get_first_track_num(d.cdio), n = cdio_get_num_tracks(d.cdio);
    if (first == CDIO_INVALID_TRACK || n == CDIO_INVALID_TRACK || n == 0) return fail(BASS_ERROR_NOCD, false);
    d.firstTrack = first;
    d.tracks = n;
    return true;
}

}  // namespace vlt

using namespace vlt;

extern "C" {

BOOL BASS_CD_GetInfo(DWORD drive, BASS_CD_INFO *info) {
    if (!info) return fail(BASS_ERROR_ILLPARAM, FALSE);
    std::string path;
    bool image = false;
    if (!drivePath(drive, path, image)) return fail(BASS_ERROR_DEVICE, FALSE);
    tlsVendor = image ? "Veltamo" : "";
    tlsProduct = image ? "Disc image" : "";
    tlsRev = "";
    if (!image) {
        // the drive answers its inquiry also without a disc
        if (CdIo_t *c = cdio_open(path.c_str(), DRIVER_DEVICE)) {
            cdio_hwinfo_t hw{};
            if (cdio_get_hwinfo(c, &hw)) {
                tlsVendor = trimmed(hw.psz_vendor);
                tlsProduct = trimmed(hw.psz_model);
                tlsRev = trimmed(hw.psz_revision);
            }
            cdio_destroy(c);
        }
    }
    info->vendor = tlsVendor.c_str();
    info->product = tlsProduct.c_str();
    info->rev = tlsRev.c_str();
    return ok();
}

DWORD BASS_CD_GetTracks(DWORD drive) {
    CdDisc d;
    if (!openCdDisc(drive, d)) return DWORD(-1);
    setError(BASS_OK);
    return DWORD(d.tracks);
}

DWORD BASS_CD_GetTrackLength(DWORD drive, DWORD track) {
    CdDisc d;
    if (!openCdDisc(drive, d)) return DWORD(-1);
    const int t = d.trackNumber(track);
    if (!t) return DWORD(-1);
    const lsn_t start = cdio_get_track_lsn(d.cdio, track_t(t));
    const lsn_t end = cdio_get_track_lsn(d.cdio, track_t(t + 1 <= d.firstTrack + d.tracks - 1 ? t + 1 : CDIO_CDROM_LEADOUT_TRACK));
    if (start == CDIO_INVALID_LSN || end == CDIO_INVALID_LSN || end < start) return fail(BASS_ERROR_CDTRACK, DWORD(-1));
    setError(BASS_OK);
    return DWORD(end - start) * CDIO_CD_FRAMESIZE_RAW;
}

const char *BASS_CD_GetID(DWORD drive, DWORD id) {
    if (id != BASS_CDID_CDTEXT && id != BASS_CDID_CDDB2) return fail(BASS_ERROR_ILLTYPE, static_cast<const char *>(nullptr));
    CdDisc d;
    if (!openCdDisc(drive, d)) return nullptr;
    const char *r = id == BASS_CDID_CDTEXT ? cdText(d) : cddbEntry(d);
    if (r) setError(BASS_OK);
    return r;
}

}  // extern "C"
