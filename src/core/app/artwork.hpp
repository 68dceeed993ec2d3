#pragma once
// The artwork registry kept in App's `assets` under App's `mu`.

#include "core/catalog/asset.hpp"
