// Casting: not built yet.
#include "encoder.h"

namespace vlt {
std::shared_ptr<Cast> openCast(const CastParams &) { return fail(BASS_ERROR_NOTAVAIL, std::shared_ptr<Cast>()); }
}  // namespace vlt
