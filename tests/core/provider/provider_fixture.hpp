#pragma once
// A provider client talking to the fake services' panel, for the client and session tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/base/context.hpp"
#include "core/provider/client.hpp"
#include "core/support/error_of.hpp"
#include "support/fake_services.hpp"

namespace vornex::testing {

class ProviderAgainstFake : public ::testing::Test {
protected:
    void SetUp() override { VORNEX_REQUIRE_FAKE_SERVICES(); }

    // Starts the fake on `scenario` and a client of its panel address followed by `panelSuffix`.
    void startFake(std::string_view scenario, std::string_view panelSuffix = {}) {
        fake = std::make_unique<FakeServices>(scenario);
        client = NewClient(fake->PanelURL() + std::string(panelSuffix));
    }

    std::unique_ptr<FakeServices> fake;
    std::shared_ptr<Client> client;
    Context context;
};

}  // namespace vornex::testing
