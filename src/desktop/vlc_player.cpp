#include "desktop/vlc_player.hpp"

#include <vlc/vlc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/base/errors.hpp"
#include "core/base/text.hpp"
#include "core/net/ipv4_proxy.hpp"

namespace vornex {

namespace {

// These are the numbers of libVLC 3's libvlc_state_t, compared with what
// libvlc_media_player_get_state returns.
constexpr int statePlaying = 3;
constexpr int statePaused = 4;
constexpr int stateEnded = 6;
constexpr int stateError = 7;
constexpr std::size_t maxTracks = 128;
constexpr std::size_t maxTrackName = 4096;

// Without these no stream can play; a folder lacking them is an incomplete installation.
constexpr const char* essentialPlugins[] = {"access/libhttp_plugin.so", "demux/libts_plugin.so",
                                            "codec/libavcodec_plugin.so"};

// Every essential file must be there; with an error_code, a missing or unreadable folder counts as
// false instead of throwing.
bool holdsPlugins(const std::filesystem::path& folder) {
    std::error_code ignored;
    return std::all_of(std::begin(essentialPlugins), std::end(essentialPlugins), [&](const char* plugin) {
        return std::filesystem::is_regular_file(folder / plugin, ignored);
    });
}

// Reads at most 4096 bytes, and a name with no end within them becomes empty rather than cut. The
// track itself stays in the list.
std::string trackName(const char* name) {
    if (name == nullptr) return {};
    const std::size_t length = strnlen(name, maxTrackName);
    return length == maxTrackName ? std::string() : std::string(name, length);
}

}  // namespace

// Short codes must be the whole name, since "fr" is also found inside "Afrikaans"; the longer
// markers may stand anywhere, as in "Français 5.1".
bool IsFrenchAudioName(std::string_view name) {
    const std::string lower = LowerASCII(name);
    for (const char* marker : {"fran", "french", "[fr]", "[fra]"})
        if (lower.find(marker) != std::string::npos) return true;
    return lower == "fr" || lower == "fra" || lower == "fre";
}

std::optional<int> FrenchAudioTrack(const std::vector<vornex::Track>& tracks) {
    for (const auto& track : tracks)
        if (track.ID >= 0 && IsFrenchAudioName(track.Name)) return track.ID;
    return std::nullopt;
}

// A 2-hour film (7,200,000 ms) has a slack of 144,000 ms, so an end before 7,056,000 is short. For
// 5 minutes, 2 % is only 6,000, so the 10,000 floor applies and the limit is 290,000.
bool EndsShortOfLength(std::int64_t time, std::int64_t length) {
    if (time <= 0 || length <= 0) return false;  // nothing known to compare
    return time < length - std::max(kEndSlackMS, length / 50);
}

std::optional<std::filesystem::path> FindPluginFolder(const std::filesystem::path& programFolder,
                                                      const std::filesystem::path& systemFolder) {
    const auto bundled = programFolder / "vlc" / "plugins";
    // A bundled folder lacking even one essential plug-in is passed over for the system's.
    if (holdsPlugins(bundled)) return bundled;
    if (holdsPlugins(systemFolder)) return systemFolder;
    return std::nullopt;
}

// libVLC 3.0.24 ignores --http-proxy; it asks libproxy (then http_proxy) for every address, so the
// environment is the one way to route it.
PlayerRoute PreparePlayerRoute(const std::filesystem::path& programFolder) {
    PlayerRoute route;
    route.pluginFolder = FindPluginFolder(programFolder, VORNEX_VLC_PLUGIN_FOLDER);
    if (!route.pluginFolder) return route;
    try {
        route.proxy = ListenIPv4Proxy();
    } catch (const std::exception&) {
        // The plug-in folder stays set and the proxy null, which lets the constructor tell this
        // failure from missing plug-ins. The environment is still untouched.
        return route;
    }
    const std::string proxyURL = route.proxy->URL();
    setenv("VLC_PLUGIN_PATH", route.pluginFolder->c_str(), 1);
    setenv("http_proxy", proxyURL.c_str(), 1);
    setenv("https_proxy", proxyURL.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    return route;
}

bool IsPlayableAddress(std::string_view address) {
    // Refuses control characters anywhere in the address. The unsigned cast matters where char is
    // signed: bytes of accented letters would be negative and count as below a space.
    if (std::any_of(address.begin(), address.end(),
                    [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; }))
        return false;
    const std::string lower = LowerASCII(address.substr(0, 8));
    std::string_view rest;
    if (lower.rfind("http://", 0) == 0)
        rest = address.substr(7);
    else if (lower.rfind("https://", 0) == 0)
        rest = address.substr(8);
    else
        return false;
    // The authority's last part, after any user information, is the host and its port.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return !authority.empty() && authority.front() != ':';
}

// Both parts of the route are checked before anything starts. Serving begins before libVLC is
// created, so the proxy is ready for its first request.
VlcPlayer::VlcPlayer(PlayerRoute route, VideoSurface& surface, MediaObserver* observer)
    : surface_(surface), observer_(observer) {
    if (!route.pluginFolder) throw Error("Les fichiers du lecteur vidéo sont absents. Réinstallez VORNEX.");
    constexpr const char* noTransport = "Le transport IPv4 du lecteur ne peut pas démarrer.";
    if (!route.proxy) throw Error(noTransport);
    ipv4_ = std::move(route.proxy);
    try {
        ipv4_->Serve();
    } catch (const std::system_error&) {
        throw Error(noTransport);
    }
    proxyURL_ = ipv4_->URL();
    createInstance();
}

VlcPlayer::~VlcPlayer() {
    Close();
}

// Runs only from the constructor, before another thread can know the player, and so takes no lock.
void VlcPlayer::createInstance() {
    std::vector<const char*> args{"--no-video-title-show",
                                  "--quiet",
                                  "--no-osd",
                                  "--no-snapshot-preview",
                                  "--no-media-library",
                                  "--stats",
                                  "--no-video-on-top",
                                  "--network-caching=3000",
                                  "--file-caching=500",
                                  "--audio-language=fr,fre,fra,french",
                                  "--sub-language=none",
                                  "--sub-track=-1"};
    // Read once: the window must exist before the player is created, and a later change of window
    // is not followed.
    const unsigned long xwindow = surface_.XWindow();
    drawsNowhere_ = xwindow == 0;
    if (drawsNowhere_) {
        // Nowhere to draw: decode for real, show and play nothing.
        args.push_back("--vout=dummy");
        args.push_back("--aout=dummy");
    }
    instance_ = libvlc_new(static_cast<int>(args.size()), args.data());
    if (instance_ == nullptr) {
        // The destructor does not run when the constructor throws, so each failure branch undoes
        // by hand what was started before it.
        ipv4_->Close();
        throw Error("Le lecteur VLC n’a pas pu démarrer.");
    }
    player_ = libvlc_media_player_new(instance_);
    if (player_ == nullptr) {
        libvlc_release(instance_);
        instance_ = nullptr;
        ipv4_->Close();
        throw Error("Création du lecteur impossible.");
    }
    if (xwindow != 0) libvlc_media_player_set_xwindow(player_, static_cast<std::uint32_t>(xwindow));
    // Mouse and keys go to our window, which handles the double-click itself.
    libvlc_video_set_mouse_input(player_, 0);
    libvlc_video_set_key_input(player_, 0);
    libvlc_audio_set_volume(player_, volume_);
}

std::string VlcPlayer::ProxyURL() const {
    return proxyURL_;
}

// May be called repeatedly, and the destructor calls it too; closed_ is set under the lock, so no
// later operation touches the freed pointers.
void VlcPlayer::Close() {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    live_ = false;
    release();
}

// The caller holds the lock. The order matters: the player is stopped before it is released, the
// instance goes after the player made from it, and the proxy closes last because libVLC uses it
// until then.
void VlcPlayer::release() {
    if (player_ != nullptr) {
        libvlc_media_player_stop(player_);
        libvlc_media_player_release(player_);
        player_ = nullptr;
        // Not released here: this pointer holds no reference of its own and is invalid once the
        // player is gone.
        media_ = nullptr;
    }
    if (instance_ != nullptr) {
        libvlc_release(instance_);
        instance_ = nullptr;
    }
    if (ipv4_) ipv4_->Close();
}

// Takes no lock: the surface queues the work on the window's thread.
void VlcPlayer::Layout(const Rect& rect) {
    if (!rect.visible) hiddenSinceStop_ = true;
    surface_.Layout(rect);
}

void VlcPlayer::Pause() {
    std::lock_guard lock(mu_);
    if (closed_) return;
    // This libVLC call toggles, so a second Pause resumes playback.
    libvlc_media_player_pause(player_);
}

void VlcPlayer::Play(const PlayRequest& request) {
    std::lock_guard lock(mu_);
    if (closed_) throw Error("Lecteur fermé.");
    // Setting the media ends the previous one but keeps its video output, which shows the last
    // picture until the new media's first: no black between two channels. A picture kept from
    // before the surface was hidden is stale: that output goes, and the new one starts black.
    if (!surface_.Shown() || hiddenSinceStop_) libvlc_media_player_stop(player_);
    libvlc_media_player_set_media(player_, nullptr);
    media_ = nullptr;
    hiddenSinceStop_ = false;
    live_ = false;
    // Only network streams: libVLC would as readily open a local file, a device or the screen.
    if (!IsPlayableAddress(request.URL)) throw Error("Flux non reconnu.");
    libvlc_media_t* media = libvlc_media_new_location(instance_, request.URL.c_str());
    if (media == nullptr) throw Error("Flux non reconnu.");
    struct Release {
        libvlc_media_t* media;
        ~Release() { libvlc_media_release(media); }
    } release{media};

    libvlc_media_add_option(media, (":http-user-agent=" + request.Agent).c_str());
    for (const auto& option : PlaybackOptions(request)) libvlc_media_add_option(media, option.c_str());
    vod_ = request.Kind == "movie" || request.Kind == "series";
    if (vod_) {
        libvlc_media_add_option(media, ":audio-language=fr,fre,fra,french");
        libvlc_media_add_option(media, ":sub-language=none");
        libvlc_media_add_option(media, ":sub-track=-1");
    }
    manualAudio_ = manualSub_ = audioReady_ = reachedPlaying_ = false;
    seek_ = request.Position;
    started_ = Clock::now();
    libvlc_media_player_set_media(player_, media);
    media_ = media;
    if (libvlc_media_player_play(player_) < 0) throw Error("Impossible de lancer le contenu.");
    live_ = request.Kind == "live";
    bufferMS_ = NormalisedBufferMS(request);
    resetWatch();
}

void VlcPlayer::resetWatch() {
    watch_.Reset(Clock::now(), LiveGrace(bufferMS_));
}

void VlcPlayer::SeekTo(std::int64_t ms) {
    std::lock_guard lock(mu_);
    if (closed_) return;
    libvlc_media_player_set_time(player_, ms);
    // Starts a new grace period, so that the gap in pictures after a jump is not taken for a
    // stall.
    resetWatch();
}

PlayerState VlcPlayer::State() {
    std::lock_guard lock(mu_);
    PlayerState state;
    if (closed_) return state;
    const int st = libvlc_media_player_get_state(player_);
    state.Seekable = libvlc_media_player_is_seekable(player_) != 0;
    if (seek_ > 0 && state.Seekable) {
        libvlc_media_player_set_time(player_, seek_);
        seek_ = 0;
    }
    chooseTracks(st);
    state.Time = libvlc_media_player_get_time(player_);
    state.Length = libvlc_media_player_get_length(player_);
    // The dummy audio output has no volume of its own: report the level last asked for.
    state.Volume = drawsNowhere_ ? volume_ : libvlc_audio_get_volume(player_);
    state.Playing = st == statePlaying;
    state.Paused = st == statePaused;
    if (state.Playing) reachedPlaying_ = true;
    // libVLC ends a media it could not open (a provider's 404), or whose connection broke mid-film,
    // instead of failing it: that is an error, not the end of a film, and it must not start the
    // next episode. A live stream never ends: whatever stopped it is a fault to recover from. One
    // that stops where its length says it ends has ended, though no poll saw it play (it was started
    // or sought at its very end).
    const bool shortOfLength = EndsShortOfLength(state.Time, state.Length);
    const bool atItsEnd = state.Time > 0 && state.Length > 0 && !shortOfLength;
    const bool brokenOff = st == stateEnded && (live_ || shortOfLength || (!reachedPlaying_ && !atItsEnd));
    state.Ended = st == stateEnded && !brokenOff;
    state.Error = st == stateError || brokenOff;
    if (live_) {
        state.Stalled = st == stateEnded;
        checkLive(state);
    }
    if (observer_) observer_->Observe({displayedPictures()});
    return state;
}

// Movies and episodes: subtitles stay off and the French audio is taken until the user chooses.
void VlcPlayer::chooseTracks(int state) {
    if (!vod_ || state != statePlaying) return;
    // Repeated at each poll, since a subtitle track may appear or be switched on after playback
    // starts.
    if (!manualSub_) libvlc_video_set_spu(player_, -1);
    if (manualAudio_ || audioReady_) return;
    // Tried again at each poll until a French track is listed, then left alone; without one,
    // libVLC's own choice stays.
    if (const auto french = FrenchAudioTrack(tracks(true))) {
        libvlc_audio_set_track(player_, *french);
        audioReady_ = true;
    }
}

void VlcPlayer::checkLive(PlayerState& state) {
    // Time spent minimised or hidden never counts as a stall.
    if (!surface_.Shown()) {
        resetWatch();
        return;
    }
    // Without statistics the count is -1: the watch then gets 0 pictures and a false flag, so that
    // it can tell "unknown" from "none shown".
    const std::int64_t pictures = displayedPictures();
    if (watch_.Stalled(Clock::now(), std::max<std::int64_t>(pictures, 0), pictures >= 0, state))
        state.Error = state.Stalled = true;
}

std::int64_t VlcPlayer::displayedPictures() {
    libvlc_media_stats_t stats{};
    if (media_ == nullptr || libvlc_media_get_stats(media_, &stats) == 0) return -1;
    return stats.i_displayed_pictures;
}

// Ends the media (sound and decoding) and keeps its last picture on a shown surface for the Play
// that follows, as a change of channel does.
void VlcPlayer::Stop() {
    std::lock_guard lock(mu_);
    if (closed_) return;
    live_ = false;
    if (!surface_.Shown()) libvlc_media_player_stop(player_);
    libvlc_media_player_set_media(player_, nullptr);
    media_ = nullptr;
    hiddenSinceStop_ = false;
}

void VlcPlayer::Track(bool audio, std::int64_t id) {
    std::lock_guard lock(mu_);
    if (closed_) throw Error("Lecteur fermé.");
    // Checked before narrowing: 4294967297 would otherwise wrap to 1 and select a real track.
    const bool fits = id >= std::numeric_limits<int>::min() && id <= std::numeric_limits<int>::max();
    const int result = !fits   ? -1
                       : audio ? libvlc_audio_set_track(player_, static_cast<int>(id))
                               : libvlc_video_set_spu(player_, static_cast<int>(id));
    // Thrown before the manual flag is set, so a failed choice leaves the automatic one in force.
    if (result < 0) throw Error("Cette piste n’est pas encore disponible.");
    (audio ? manualAudio_ : manualSub_) = true;
}

std::vector<vornex::Track> VlcPlayer::Tracks(bool audio) {
    std::lock_guard lock(mu_);
    if (closed_) return {};
    return tracks(audio);
}

int VlcPlayer::TrackInUse(bool audio) {
    std::lock_guard lock(mu_);
    if (closed_) return -1;
    return audio ? libvlc_audio_get_track(player_) : libvlc_video_get_spu(player_);
}

// Takes no lock because State reaches it through chooseTracks with mu_ already held, and locking a
// std::mutex twice would deadlock; outside callers use Tracks.
std::vector<vornex::Track> VlcPlayer::tracks(bool audio) {
    libvlc_track_description_t* list =
        audio ? libvlc_audio_get_track_description(player_) : libvlc_video_get_spu_description(player_);
    std::vector<vornex::Track> out;
    if (list == nullptr) return out;
    for (auto* entry = list; entry != nullptr && out.size() < maxTracks; entry = entry->p_next)
        out.push_back({entry->i_id, trackName(entry->psz_name)});
    // The names belong to this list and were copied above, so the result stays valid after the
    // release.
    libvlc_track_description_list_release(list);
    return out;
}

void VlcPlayer::Volume(std::int64_t level) {
    std::lock_guard lock(mu_);
    if (closed_) return;
    // Clamped in 64 bits before narrowing, so 150 gives 100 and a huge value cannot wrap.
    volume_ = static_cast<int>(std::clamp<std::int64_t>(level, 0, 100));
    libvlc_audio_set_volume(player_, volume_);
}

// The player keeps a reference to the surface and the bare observer pointer, so both must outlive
// it; the observer may be null.
std::unique_ptr<VlcPlayer> NewPlayer(PlayerRoute route, VideoSurface& surface, MediaObserver* observer) {
    return std::make_unique<VlcPlayer>(std::move(route), surface, observer);
}

}  // namespace vornex
