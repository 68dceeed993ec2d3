#pragma once

namespace vornex {

// Dresses the GTK popup menus WebKitGTK opens for the page's drop-down lists in the page's
// colours; needs GTK initialised.
void StylePopupMenus();

}  // namespace vornex
