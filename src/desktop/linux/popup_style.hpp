#pragma once

namespace vornex {

// Dresses the popup lists WebKitGTK opens for the page's drop-down lists in the page's colours;
// needs GTK initialised.
void StyleDropDownLists();

}  // namespace vornex
