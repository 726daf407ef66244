// Shoutcast 2: not built yet.
#include "encoder.h"

namespace vlt {
std::shared_ptr<Cast> openSc2Cast(const CastParams &, const std::string &, int, int) {
    return fail(BASS_ERROR_NOTAVAIL, std::shared_ptr<Cast>());
}
}  // namespace vlt
