/*
 * Computes the window's first size and the video surface's place from numbers alone, keeping no
 * state; each conversion to int drops the fraction.
 */
#include "desktop/linux/window_geometry.hpp"

#include <algorithm>

namespace vornex {

WindowSize InitialWindowSize(double scale, int screenWidth, int screenHeight) {
    if (scale < 1 || scale > 4) scale = 1;
    WindowSize size;
    size.width = static_cast<int>(1360 * scale);
    size.height = static_cast<int>(820 * scale);
    if (screenWidth > 300) size.width = std::min(size.width, screenWidth - 40);
    if (screenHeight > 300) size.height = std::min(size.height, screenHeight - 70);
    // Taken after the screen limit, so the minimum cannot exceed it: scale 2 on a 1920×1080 screen
    // gives 1880×1010 for both sizes.
    size.minWidth = std::min(size.width, static_cast<int>(1000 * scale));
    size.minHeight = std::min(size.height, static_cast<int>(600 * scale));
    return size;
}

std::optional<SurfacePlace> SurfacePlacement(const Rect& rect, int displayScale) {
    if (!rect.visible || rect.width <= 1 || rect.height <= 1) return std::nullopt;
    const double display = displayScale >= 1 ? displayScale : 1;
    const double page = rect.scale < 0.5 || rect.scale > 5 ? display : rect.scale;
    // Device pixels cancel out: page scale 3 on display scale 2 gives 1.5, so 800 CSS pixels
    // become 1200 window pixels.
    const double k = page / display;
    return SurfacePlace{static_cast<int>(rect.x * k), static_cast<int>(rect.y * k),
                        static_cast<int>(rect.width * k), static_cast<int>(rect.height * k)};
}

}  // namespace vornex
