// Playback when the system refuses new threads, made with glibc's default thread attributes:
// built on Linux only.
#include <gtest/gtest.h>
#include <pthread.h>

#include <system_error>
#include <thread>

#include "core/app/playback_fixture.hpp"
#include "core/playback/dvr.hpp"

namespace vornex {
namespace {

using PlaybackMethods = testing::PlaybackAppTest;

// While the default thread stack is larger than the address space, no thread can start.
class NoNewThreads {
public:
    NoNewThreads() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 47);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    static bool Holds() {
        try {
            std::thread([] {}).join();
            return false;
        } catch (const std::system_error&) {
            return true;
        }
    }

private:
    pthread_attr_t saved_;
};

TEST_F(PlaybackMethods, BufferThatCannotStartItsRecorderFallsBackToTheProvider) {
    host.dvr = std::make_shared<DVR>();
    host.Origin = "http://127.0.0.1:9";
    rebuild();
    Value answer;
    {
        NoNewThreads refused;
        if (!NoNewThreads::Holds()) GTEST_SKIP() << "this build starts threads whatever the default stack";
        answer = call("play", Value{{"kind", "live"}, {"id", "11"}});
    }
    EXPECT_TRUE(Flag(answer["playing"]));
    const std::string url = player->LastPlay().URL;
    EXPECT_TRUE(url.ends_with("/prov/main/live/alice/pw/11.ts")) << url;
    EXPECT_FALSE(url.starts_with(host.Origin)) << url;
}

}  // namespace
}  // namespace vornex
