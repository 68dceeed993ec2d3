#!/usr/bin/env bash
# Browser tests of the page against vornex-headless and the fake services; prints node's summary.
# VORNEX_BUILD_DIR picks another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node --test --test-concurrency=1 --test-reporter=spec tests/e2e/
