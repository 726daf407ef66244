// The cover's fitting rule, kept apart from the pane so it is checked alone.
#include "broadcast/CoverFit.h"

#include <algorithm>
#include <cmath>

CoverFit FitCoverInto(int panelWidth, int panelHeight, int imageWidth, int imageHeight)
{
    CoverFit fit;
    if (panelWidth <= 10 || panelHeight <= 10 || imageWidth <= 0 || imageHeight <= 0) return fit;
    float scale = 1.0f;
    if (panelWidth < imageWidth) scale = float(panelWidth) / float(imageWidth);
    if (imageHeight > panelHeight) scale = std::min(float(panelHeight) / float(imageHeight), scale);
    fit.width = imageWidth;
    fit.height = imageHeight;
    fit.kind = CoverFit::AsIs;
    if (scale != 1.0f) {
        // a long thin picture would round one side to nothing
        fit.kind = CoverFit::Scaled;
        fit.width = std::max(1L, std::lround(float(imageWidth) * scale));
        fit.height = std::max(1L, std::lround(float(imageHeight) * scale));
    }
    return fit;
}
