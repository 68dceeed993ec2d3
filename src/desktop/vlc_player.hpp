#pragma once
// The Player on libVLC 3, shared by the desktop and headless hosts. All HTTP traffic of libVLC goes
// through an IPv4-only forwarding proxy that the player starts and owns.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/context.hpp"
#include "core/net/ipv4_proxy.hpp"
#include "core/playback/live_playback.hpp"
#include "core/playback/player.hpp"

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_t;

namespace vornex {

// Where the picture goes: the desktop window's video surface, or nowhere in the headless host.
class VideoSurface {
public:
    virtual ~VideoSurface() = default;
    // The native X11 window libVLC draws into; 0 means no window (dummy video and audio outputs).
    virtual unsigned long XWindow() const = 0;
    // False while the window is minimised or the surface hidden. Any thread.
    virtual bool Shown() const = 0;
    // Applies the page's video area on the window's own thread; never blocks the caller.
    virtual void Layout(const Rect& rect) = 0;
};

// No window: libVLC decodes with dummy outputs, which nothing minimises or hides, so the picture
// always counts as shown and a live stream that stops moving is always noticed.
class OffscreenSurface final : public VideoSurface {
public:
    unsigned long XWindow() const override { return 0; }
    bool Shown() const override { return true; }
    void Layout(const Rect&) override {}
};

// True for an audio track name that announces French.
bool IsFrenchAudioName(std::string_view name);
// The first French track in libVLC's order, never the "off" entry.
std::optional<int> FrenchAudioTrack(const std::vector<Track>& tracks);

// An end reported at `time` of a media `length` long is a broken stream rather than the end when it
// comes more than max(10 s, 2 % of the length) early: libVLC's last position trails a real end by
// under a second, Matroska and MP4 lengths are exact and a transport stream's estimate is close.
// Unknown time or length (a live stream) is never judged.
inline constexpr std::int64_t kEndSlackMS = 10000;
bool EndsShortOfLength(std::int64_t time, std::int64_t length);

// Where libVLC's plug-ins are: `vlc/plugins` beside the program when present, else the system's
// folder; nothing when neither holds the plug-ins.
std::optional<std::filesystem::path> FindPluginFolder(const std::filesystem::path& programFolder,
                                                      const std::filesystem::path& systemFolder);

// What libVLC takes from the process environment: its plug-in folder and its proxy. setenv is unsafe
// while another thread may read the environment, and libVLC reads http_proxy on its own threads for
// every address it opens; so the proxy only listens here (its port is then known), the variables
// are set, and serving starts with the player, after the program's first thread.
struct PlayerRoute {
    std::optional<std::filesystem::path> pluginFolder;  // nothing: an incomplete installation
    std::unique_ptr<IPv4Proxy> proxy;                   // null when it could not listen
};

// Call before the program starts any thread; sets VLC_PLUGIN_PATH, http_proxy and https_proxy and
// removes no_proxy (which would let loopback addresses bypass the proxy).
PlayerRoute PreparePlayerRoute(const std::filesystem::path& programFolder);

// True for the addresses the player may open: http or https with a host. Local files, devices,
// screen capture and every other access module of libVLC are refused.
bool IsPlayableAddress(std::string_view address);

// What libVLC itself says of the media at each State(), beyond the page's state.
struct MediaReport {
    std::int64_t pictures = -1;  // shown since the media started; -1 without statistics
};

// A watcher of the player from outside (the tests count the pictures shown through it). Called
// under the player's lock: it must not call the player.
class MediaObserver {
public:
    virtual ~MediaObserver() = default;
    virtual void Observe(const MediaReport& report) = 0;
};

class VlcPlayer final : public Player {
public:
    // Throws Error with the text the user reads when libVLC or the proxy cannot start.
    VlcPlayer(PlayerRoute route, VideoSurface& surface, MediaObserver* observer = nullptr);
    ~VlcPlayer() override;
    VlcPlayer(const VlcPlayer&) = delete;
    VlcPlayer& operator=(const VlcPlayer&) = delete;

    // The proxy libVLC goes through ("http://127.0.0.1:<port>").
    std::string ProxyURL() const;

    void Close() override;
    void Layout(const Rect& rect) override;
    void Pause() override;
    void Play(const PlayRequest& request) override;
    void SeekTo(std::int64_t ms) override;
    PlayerState State() override;
    void Stop() override;
    void Track(bool audio, std::int64_t id) override;
    std::vector<vornex::Track> Tracks(bool audio) override;
    int TrackInUse(bool audio) override;
    void Volume(std::int64_t level) override;

private:
    void createInstance();
    void release();
    std::vector<vornex::Track> tracks(bool audio);
    void chooseTracks(int state);
    void checkLive(PlayerState& state);
    // Pictures shown since the current media started; -1 when libVLC has no statistics.
    std::int64_t displayedPictures();
    void resetWatch();

    VideoSurface& surface_;
    MediaObserver* const observer_;  // none in the hosts
    std::string proxyURL_;           // fixed for the life of the player

    std::mutex mu_;  // guards everything below; every operation but Layout takes it
    std::unique_ptr<IPv4Proxy> ipv4_;
    libvlc_instance_t* instance_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
    libvlc_media_t* media_ = nullptr;  // kept alive by the media player while set; read for statistics
    std::int64_t seek_ = 0;            // position still to apply; 0 = none
    bool vod_ = false;
    bool manualAudio_ = false;
    bool manualSub_ = false;
    bool audioReady_ = false;
    bool closed_ = false;
    bool live_ = false;
    bool reachedPlaying_ = false;  // the current media has played at least once
    Clock::time_point started_{};
    LiveWatch watch_;
    std::int64_t bufferMS_ = 0;
    int volume_ = 80;            // last level asked for
    bool drawsNowhere_ = false;  // dummy outputs: no window
    // The page hid the surface since the last Stop or Play: the picture kept then is stale.
    std::atomic<bool> hiddenSinceStop_{false};
};

// Creates the player on a prepared route; throws Error with the user's text.
std::unique_ptr<VlcPlayer> NewPlayer(PlayerRoute route, VideoSurface& surface,
                                     MediaObserver* observer = nullptr);

}  // namespace vornex
