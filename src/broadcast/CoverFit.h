// How the collector's cover picture goes into its panel: never enlarged,
// shrunk with its aspect kept, never below one pixel a side. No toolkit here.
#pragma once

struct CoverFit
{
    enum Kind
    {
        Keep,    // the panel is too small or there is no picture: show what was shown
        AsIs,    // the picture fits: show it at its own size
        Scaled,  // show it resampled to width x height
    };
    Kind kind = Keep;
    int width = 0;
    int height = 0;
};

// Panel and picture sizes in pixels; a picture with a side of 0 or less is
// no picture. A panel side of 10 pixels or less counts as not laid out yet.
CoverFit FitCoverInto(int panelWidth, int panelHeight, int imageWidth, int imageHeight);
