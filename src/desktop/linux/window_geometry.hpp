#pragma once
// Sizes and places of the main window and its video surface, as plain arithmetic.

#include <optional>

#include "core/playback/player.hpp"

namespace vornex {

struct WindowSize {
    int width = 0;
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
};

// 1360×820 times the desktop scale (outside 1–4 it counts as 1), kept 40×70 inside a screen larger
// than 300 pixels; the minimum is 1000×600 scaled, never above the initial size.
WindowSize InitialWindowSize(double scale, int screenWidth, int screenHeight);

struct SurfacePlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const SurfacePlace&, const SurfacePlace&) = default;
};

// Where the video surface goes in window pixels, or nothing when it must be hidden. The page's
// CSS pixels are `rect.scale` device pixels; the window counts `displayScale` device pixels per
// pixel. A page ratio outside 0.5–5 counts as the display's own, i.e. one CSS pixel per pixel.
std::optional<SurfacePlace> SurfacePlacement(const Rect& rect, int displayScale);

}  // namespace vornex
