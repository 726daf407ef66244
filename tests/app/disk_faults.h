// The disk under a show's files failing as real media fail: a folder whose
// disk is full, a file that cannot be opened, and a medium that stops
// answering. The program reaches its
// files through SQLite's default file layer; this puts a layer in front of
// it that passes every call on to the real one and refuses only what a test
// asks it to. Installed once for the process and never removed (open files
// keep using it); while nothing is asked it changes nothing.
#pragma once

#include <sqlite3.h>

#include <wx/filename.h>
#include <wx/string.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace diskfaults {

struct File;

struct State
{
    std::mutex mutex;
    std::string fullFolder;   // ends with "/"; empty: no folder is full
    long long capacity = 0;   // bytes the full folder's files may hold in all
    int refusal = 0;          // the system's error of a write past it: 0 a full disk
    std::string unopenable;   // a file whose opening fails; empty: none
    int unopenableError = 0;  // the system's error number of that
    std::string failingFolder;  // ends with "/"; empty: every medium answers
    std::set<File*> open;  // the files open now
};

inline State& Faults()
{
    static State state;
    return state;
}

inline sqlite3_vfs*& Real()
{
    static sqlite3_vfs* real = nullptr;
    return real;
}

struct File
{
    sqlite3_file base;
    char path[PATH_MAX];
    bool dead;  // its medium stopped answering while it was open
    int lastErrno;  // the system's error of its last refused call; 0: none
    // The real layer's file follows.
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

inline File* Of(sqlite3_file* file)
{
    return reinterpret_cast<File*>(file);
}

inline long long FolderBytes(const std::string& folder)
{
    namespace fs = std::filesystem;
    long long total = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error)) total += static_cast<long long>(entry.file_size(error));
    return total;
}

inline bool InFolder(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.rfind(folder, 0) == 0 && path.find('/', folder.size()) == std::string::npos;
}

// Whether the file's medium does not answer; then the call fails as the
// system's layer fails it, with the system's error number of a medium
// that stopped answering.
inline bool Fails(sqlite3_file* file)
{
    std::lock_guard<std::mutex> lock(Faults().mutex);
    if (!Of(file)->dead && !InFolder(Of(file)->path, Faults().failingFolder)) return false;
    errno = EIO;
    Of(file)->lastErrno = EIO;
    return true;
}

inline int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    if (Fails(file)) return SQLITE_IOERR_WRITE;
    sqlite3_file* real = Of(file)->Real();
    {
        std::lock_guard<std::mutex> lock(Faults().mutex);
        const std::string& full = Faults().fullFolder;
        const std::string path = Of(file)->path;
        if (InFolder(path, full)) {
            // The system's error number of an earlier failure stays, as the
            // real layer leaves it: SQLite reads it after its rollback.
            const int before = errno;
            sqlite3_int64 size = 0;
            real->pMethods->xFileSize(real, &size);
            const long long growth = offset + amount - size;
            // SQLite's own layer answers a write refused for want of space
            // so; one refused for a quota or a size limit as an I/O error,
            // with the system's number of it.
            const bool refused = growth > 0 && FolderBytes(full) + growth > Faults().capacity;
            errno = before;
            if (refused) {
                if (Faults().refusal == 0 || Faults().refusal == ENOSPC) return SQLITE_FULL;
                errno = Faults().refusal;
                Of(file)->lastErrno = Faults().refusal;
                return SQLITE_IOERR_WRITE;
            }
        }
    }
    return real->pMethods->xWrite(real, data, amount, offset);
}

// Every other call goes to the real file as it is.
inline sqlite3_file* R(sqlite3_file* f) { return Of(f)->Real(); }
inline int Close(sqlite3_file* f)
{
    {
        std::lock_guard<std::mutex> lock(Faults().mutex);
        Faults().open.erase(Of(f));
    }
    return R(f)->pMethods->xClose(R(f));
}
inline int Read(sqlite3_file* f, void* d, int n, sqlite3_int64 o)
{
    return Fails(f) ? SQLITE_IOERR_READ : R(f)->pMethods->xRead(R(f), d, n, o);
}
inline int Truncate(sqlite3_file* f, sqlite3_int64 s)
{
    return Fails(f) ? SQLITE_IOERR_TRUNCATE : R(f)->pMethods->xTruncate(R(f), s);
}
inline int Sync(sqlite3_file* f, int flags) { return Fails(f) ? SQLITE_IOERR_FSYNC : R(f)->pMethods->xSync(R(f), flags); }
inline int FileSize(sqlite3_file* f, sqlite3_int64* s)
{
    return Fails(f) ? SQLITE_IOERR_FSTAT : R(f)->pMethods->xFileSize(R(f), s);
}
inline int Lock(sqlite3_file* f, int l) { return R(f)->pMethods->xLock(R(f), l); }
inline int Unlock(sqlite3_file* f, int l) { return R(f)->pMethods->xUnlock(R(f), l); }
inline int CheckReservedLock(sqlite3_file* f, int* r) { return R(f)->pMethods->xCheckReservedLock(R(f), r); }
// The system's error of the last refused call, as the real layer keeps it.
inline int FileControl(sqlite3_file* f, int op, void* a)
{
    if (op == SQLITE_FCNTL_LAST_ERRNO && Of(f)->lastErrno != 0) {
        *static_cast<int*>(a) = Of(f)->lastErrno;
        return SQLITE_OK;
    }
    return R(f)->pMethods->xFileControl(R(f), op, a);
}
inline int SectorSize(sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); }
inline int DeviceCharacteristics(sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); }
inline int ShmMap(sqlite3_file* f, int p, int s, int e, void volatile** m)
{
    return R(f)->pMethods->xShmMap(R(f), p, s, e, m);
}
inline int ShmLock(sqlite3_file* f, int o, int n, int flags) { return R(f)->pMethods->xShmLock(R(f), o, n, flags); }
inline void ShmBarrier(sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); }
inline int ShmUnmap(sqlite3_file* f, int d) { return R(f)->pMethods->xShmUnmap(R(f), d); }
inline int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return R(f)->pMethods->xFetch(R(f), o, n, p); }
inline int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return R(f)->pMethods->xUnfetch(R(f), o, p); }

inline const sqlite3_io_methods* Methods()
{
    static const sqlite3_io_methods methods = {3, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock,
                                               CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics,
                                               ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch};
    return &methods;
}

inline int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    File* own = Of(file);
    own->base.pMethods = nullptr;
    own->dead = false;
    own->lastErrno = 0;
    const std::string path = name ? name : "";
    {
        std::lock_guard<std::mutex> lock(Faults().mutex);
        if (!path.empty() && path == Faults().unopenable) {
            errno = Faults().unopenableError;
            return SQLITE_CANTOPEN;
        }
    }
    std::strncpy(own->path, path.c_str(), sizeof own->path - 1);
    own->path[sizeof own->path - 1] = '\0';
    const int result = Real()->xOpen(Real(), name, own->Real(), flags, outFlags);
    if (own->Real()->pMethods) {
        own->base.pMethods = Methods();
        std::lock_guard<std::mutex> lock(Faults().mutex);
        Faults().open.insert(own);
    }
    return result;
}

inline int Delete(sqlite3_vfs*, const char* name, int syncDir)
{
    return Real()->xDelete(Real(), name, syncDir);
}
inline int Access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return Real()->xAccess(Real(), name, flags, out);
}
inline int FullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return Real()->xFullPathname(Real(), name, n, out);
}

// Puts the layer in front of SQLite's default one, once.
inline void Install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Real() = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs layer = *Real();
        layer.szOsFile = static_cast<int>(sizeof(File)) + Real()->szOsFile;
        layer.zName = "veltamo-disk-faults";
        layer.pNext = nullptr;
        layer.xOpen = Open;
        layer.xDelete = Delete;
        layer.xAccess = Access;
        layer.xFullPathname = FullPathname;
        sqlite3_vfs_register(&layer, 1);
    });
}

inline std::string RealPath(const wxString& path)
{
    char resolved[PATH_MAX];
    const std::string given(path.utf8_str());
    return realpath(given.c_str(), resolved) ? std::string(resolved) : given;
}

// While it lives, the files in folder may hold
// no more than capacity bytes in all: a write beyond that fails as on a full
// disk, or, given the system's error EDQUOT or EFBIG, as one refused by a
// quota or a file-size limit. Folders below it are not counted.
class FullFolder
{
public:
    FullFolder(const wxString& folder, long long capacity, int refusal = ENOSPC)
    {
        Install();
        std::lock_guard<std::mutex> lock(Faults().mutex);
        Faults().fullFolder = RealPath(folder) + "/";
        Faults().capacity = capacity;
        Faults().refusal = refusal;
    }
    ~FullFolder()
    {
        std::lock_guard<std::mutex> lock(Faults().mutex);
        Faults().fullFolder.clear();
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;
};

// While it lives, the file at path (not there yet, or there) cannot be
// opened, as a medium that stopped answering; the system says systemError.
class Unopenable
{
public:
    explicit Unopenable(const wxString& path, int systemError = 0)
    {
        Install();
        const wxFileName name(path);
        std::lock_guard<std::mutex> lock(Faults().mutex);
        Faults().unopenable = RealPath(name.GetPath()) + "/" + std::string(name.GetFullName().utf8_str());
        Faults().unopenableError = systemError;
    }
    ~Unopenable()
    {
        std::lock_guard<std::mutex> lock(Faults().mutex);
        Faults().unopenable.clear();
    }
    Unopenable(const Unopenable&) = delete;
    Unopenable& operator=(const Unopenable&) = delete;
};

// While it lives, the medium of folder does not answer: every read and
// write of a file in it fails. Folders below it are not counted.
class FailingFolder
{
public:
    explicit FailingFolder(const wxString& folder)
    {
        Install();
        std::lock_guard<std::mutex> lock(Faults().mutex);
        Faults().failingFolder = RealPath(folder) + "/";
    }
    ~FailingFolder()
    {
        std::lock_guard<std::mutex> lock(Faults().mutex);
        Faults().failingFolder.clear();
    }
    FailingFolder(const FailingFolder&) = delete;
    FailingFolder& operator=(const FailingFolder&) = delete;
};

// The medium of folder was pulled and put back with its file system whole:
// the files stay at their paths, and a file opened now works, but every
// read and write of the files in it that were open before fails for good.
inline void PullAndPutBack(const wxString& folder)
{
    Install();
    const std::string pulled = RealPath(folder) + "/";
    std::lock_guard<std::mutex> lock(Faults().mutex);
    for (File* file : Faults().open)
        if (InFolder(file->path, pulled)) file->dead = true;
}

} // namespace diskfaults
