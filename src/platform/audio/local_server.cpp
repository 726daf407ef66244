// The local listener server: not built yet.
#include "encoder.h"

namespace vlt {
std::shared_ptr<ServerOutput> openLocalServer(DWORD, const std::string &, DWORD, DWORD, DWORD, ENCODECLIENTPROC *,
                                              void *) {
    return fail(BASS_ERROR_NOTAVAIL, std::shared_ptr<ServerOutput>());
}
}  // namespace vlt
