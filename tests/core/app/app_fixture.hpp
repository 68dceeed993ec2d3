#pragma once
// An App on a fresh vault whose panel and provider are the fake services, for the method tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/app/app.hpp"
#include "core/base/context.hpp"
#include "core/provider/client.hpp"
#include "core/store/book.hpp"
#include "core/support/error_of.hpp"
#include "core/support/test_protector.hpp"
#include "support/fake_services.hpp"
#include "support/temp_folder.hpp"

namespace vornex::testing {

class AppAgainstFake : public ::testing::Test {
protected:
    explicit AppAgainstFake(std::string_view scenario) : scenario_(scenario) {}

    // Skipped when the fake is not built; subclasses check IsSkipped() before adding to it.
    void SetUp() override {
        VORNEX_REQUIRE_FAKE_SERVICES();
        fake = std::make_unique<FakeServices>(scenario_);
        book = OpenBook(folder / "accounts.dat", std::make_shared<TestProtector>());
        buildApp();
    }
    // Builds the App again, without a player, with `host` as it is now; nothing is signed in.
    void buildApp() {
        if (app) app->Close();
        app = std::make_unique<App>(*book, NewClient(fake->PanelURL()), nullptr, shiftedClock(), host);
    }
    void TearDown() override {
        if (app) app->Close();
    }

    // Timings whose wall clock runs `clockShift` ahead of the real one.
    AppTimings shiftedClock() {
        return {.wallClock = [this] { return std::chrono::system_clock::now() + clockShift.load(); }};
    }

    Value call(std::string_view method, const Value& args = Value::EmptyMap()) {
        return app->Handle(Context::Background(), method, args);
    }
    // The message the method fails with, or "(none)".
    std::string failure(std::string_view method, const Value& args = Value::EmptyMap()) {
        return ErrorOf([&] { call(method, args); });
    }
    Value login(const std::string& server, const std::string& user, const std::string& password) {
        return call("login", Value{{"server_id", server}, {"username", user}, {"password", password}});
    }

    TempFolder folder;
    std::unique_ptr<FakeServices> fake;
    std::unique_ptr<Book> book;
    HostServices host;  // what the App is built with
    std::unique_ptr<App> app;
    std::atomic<std::chrono::seconds> clockShift{std::chrono::seconds(0)};

private:
    std::string_view scenario_;
};

}  // namespace vornex::testing
