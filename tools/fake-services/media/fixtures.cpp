/*
 * Builds the media the services hand out by running ffmpeg, and keeps them on disk for later runs.
 * prepareMedia makes the fixed set through makeOnce, in an order where each file's inputs exist
 * first: subtitles, then the MP4, then the Matroska copy. titledPoster draws covers later, on
 * demand, in the covers folder that prepareMedia creates. Media are written under a temporary name
 * and renamed when complete, so a reader does not meet half a file. Every ffmpeg run goes through
 * runProgram, which blocks until the child ends.
 */
#include "media/fixtures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "media/update_package.hpp"
#include "stable_hash.hpp"

extern char** environ;

namespace vornex::fake {

namespace fs = std::filesystem;

namespace {

// Stock pictures are chosen by a hash modulo these counts, so changing one changes which picture a
// seed gets.
constexpr int kPosterVariants = 6;
constexpr int kBackdropVariants = 3;

// -y lets a leftover temporary file be overwritten, and -nostdin keeps ffmpeg from waiting on a
// terminal. The output path must come last in arguments.
std::vector<std::string> ffmpeg(std::vector<std::string> arguments) {
    std::vector<std::string> command{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Clip lengths are a multiple of both the video frame (3,600 ticks) and the MP2 frame (2,160 ticks),
// so every repetition joins the next without a gap.
std::vector<std::string> liveClipCommand(const std::string& out) {
    // At 90,000 ticks a second, 4.8 seconds is 432,000 ticks: 120 video frames of 3,600 or 200
    // audio frames of 2,160. A change of length or frame rate must keep both divisions exact. The
    // fixed keyint puts a key frame at every second.
    return ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   "testsrc2=size=640x360:rate=25",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=440:sample_rate=48000:beep_factor=4",
                   "-t",
                   "4.8",
                   "-map",
                   "0:v",
                   "-map",
                   "1:a",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "veryfast",
                   "-pix_fmt",
                   "yuv420p",
                   "-b:v",
                   "900k",
                   "-x264-params",
                   "keyint=25:min-keyint=25:scenecut=0:bframes=0",
                   "-c:a",
                   "mp2",
                   "-b:a",
                   "128k",
                   "-ac",
                   "2",
                   "-metadata",
                   "service_provider=VORNEX",
                   "-metadata",
                   "service_name=Chaine de test",
                   "-f",
                   "mpegts",
                   out});
}

// Sets both the length of the encoded movie and the number of cues, 130 / 10 = 13, so the two stay
// in step.
constexpr int kMovieSeconds = 130;

// Subtitles over the whole movie, one line every ten seconds; written aside and moved into place,
// as the media are, so that a concurrent run never reads half of it.
void writeMovieSubtitles(const fs::path& path) {
    if (fs::exists(path)) return;
    fs::path temporary = path;
    temporary += ".part-" + std::to_string(::getpid());
    {
        // The enclosing block closes the stream, and so flushes it, before the rename below.
        std::ofstream out(temporary);
        char line[96];
        for (int cue = 0; cue < kMovieSeconds / 10; ++cue) {
            // Each cue starts on a multiple of ten seconds and lasts nine. For cue = 6 the start
            // is 60 seconds, giving number 7 from 00:01:00 to 00:01:09.
            std::snprintf(line, sizeof line, "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,000\nSous-titre %d\n\n",
                          cue + 1, cue * 10 / 60, cue * 10 % 60, (cue * 10 + 9) / 60, (cue * 10 + 9) % 60,
                          cue + 1);
            out << line;
        }
    }
    fs::rename(temporary, path);
}

// Long enough for resume points (which need a minute) at a small size: English audio first and
// default, French second, and default subtitles, so that the player's own choices show.
std::vector<std::string> movieCommand(const std::string& subtitles, const std::string& out) {
    // Inputs 0 to 3 are the picture, the two tones and the subtitles. The order of the -map
    // options fixes the order of the output streams, which the a:0, a:1 and s:0 indices further
    // down refer to. The generated sources have no end, so -t is what stops the encoding. MP4
    // cannot hold SubRip, hence mov_text, and faststart puts the index at the front so that
    // playback can begin before the whole file is there.
    return ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   "testsrc2=size=320x180:rate=25",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=550:sample_rate=48000",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=330:sample_rate=48000",
                   "-i",
                   subtitles,
                   "-t",
                   std::to_string(kMovieSeconds),
                   "-map",
                   "0:v",
                   "-map",
                   "1:a",
                   "-map",
                   "2:a",
                   "-map",
                   "3:s",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "veryfast",
                   "-pix_fmt",
                   "yuv420p",
                   "-b:v",
                   "200k",
                   "-g",
                   "50",
                   "-c:a",
                   "aac",
                   "-b:a",
                   "48k",
                   "-ac",
                   "1",
                   "-c:s",
                   "mov_text",
                   "-metadata:s:a:0",
                   "language=eng",
                   "-metadata:s:a:0",
                   "title=English",
                   "-metadata:s:a:1",
                   "language=fra",
                   "-metadata:s:a:1",
                   "title=Français",
                   "-metadata:s:s:0",
                   "language=fra",
                   "-disposition:a:0",
                   "default",
                   "-disposition:a:1",
                   "0",
                   "-disposition:s:0",
                   "default",
                   "-movflags",
                   "+faststart",
                   "-f",
                   "mp4",
                   out});
}

// Matroska keeps every stream; its text subtitles are SubRip.
std::vector<std::string> remuxCommand(const std::string& in, const std::string& out) {
    // -map 0 is needed because ffmpeg would otherwise keep one audio stream out of two. Only the
    // subtitles are converted; picture and sound are copied without encoding again.
    return ffmpeg(
        {"-i", in, "-map", "0", "-c:v", "copy", "-c:a", "copy", "-c:s", "srt", "-f", "matroska", out});
}

std::vector<std::string> stillCommand(const std::string& size, int seed, const std::string& out) {
    // A fixed seed per picture: 0 gives 11, 1 gives 7930. Different indices thus get different
    // gradients.
    return ffmpeg({"-f", "lavfi", "-i", "gradients=s=" + size + ":seed=" + std::to_string(seed * 7919 + 11),
                   "-frames:v", "1", "-q:v", "4", "-f", "image2", "-c:v", "mjpeg", out});
}

std::vector<std::string> gifCommand(const std::string& out) {
    return ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x240:rate=5", "-t", "1", "-f", "gif", out});
}

// Runs `command` with its output path replaced by a temporary one, then moves it into place.
template <typename MakeCommand>
void makeOnce(const fs::path& target, MakeCommand makeCommand) {
    // An existing file is kept whatever made it, so a changed command takes effect only once the
    // old file is deleted.
    if (fs::exists(target)) return;
    fs::path temporary = target;
    // The suffix keeps concurrent processes apart, and staying in the target's folder lets the
    // rename happen within one file system. It also hides the usual extension, which is why each
    // command names its format with -f.
    temporary += ".part-" + std::to_string(::getpid());
    int status = runProgram(makeCommand(temporary.string()));
    if (status != 0 || !fs::exists(temporary)) {
        // A failed clean-up is ignored so that it does not replace the ffmpeg error thrown next.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error("ffmpeg n'a pas pu produire " + target.string());
    }
    fs::rename(temporary, target);
}

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// One or two lines, cut at the space nearest the middle of a long title.
std::vector<std::string> posterLines(std::string title) {
    // 45 bytes plus three dots keep the result at 48.
    if (title.size() > 48) title = title.substr(0, 45) + "...";
    if (title.size() <= 18) return {title};
    // "The Long Way Back Home" has 22 characters, so middle is 11; of the spaces at 3, 8, 12 and
    // 17 the one at 12 is nearest, giving "The Long Way" and "Back Home".
    std::size_t middle = title.size() / 2, best = std::string::npos;
    for (std::size_t at = title.find(' '); at != std::string::npos; at = title.find(' ', at + 1)) {
        auto distance = [&](std::size_t position) {
            // The positions are unsigned, so the larger must come first or the difference would
            // wrap round.
            return position > middle ? position - middle : middle - position;
        };
        // Strictly less, so of two spaces equally far from the middle the earlier one stays.
        if (best == std::string::npos || distance(at) < distance(best)) best = at;
    }
    if (best == std::string::npos) return {title};
    return {title.substr(0, best), title.substr(best + 1)};
}

// A missing file reads as empty, which titledPoster's caller takes as no poster.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

// The title reaches ffmpeg only through a text file read with expansion off, so no title can
// change the filter graph.
std::string titledPoster(const fs::path& folder, const std::string& seed, const std::string& title) {
    // Shared by all calls, so two threads drawing the same cover get different working files; the
    // process id does the same between processes.
    static std::atomic<unsigned> counter{0};
    if (!fs::exists(kFont)) return {};
    // The title is part of the hash, so a renamed item gets a new cover instead of the stored one.
    std::string name = "cover-" + std::to_string(stableHash(seed + "\n" + title) % 1000000007ull);
    fs::path poster = folder / (name + ".jpg");
    if (fs::exists(poster)) return readAll(poster);
    std::string unique = name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::vector<std::string> lines = posterLines(title);
    std::size_t widest = 0;
    for (const auto& line : lines) widest = std::max(widest, line.size());
    // Longer lines get smaller letters: 12 characters give 520 / 14 = 37, held to 36; 24 give 520
    // / 26 = 20; from 27 on the size stays at 18.
    int size = std::clamp(static_cast<int>(520 / (widest + 2)), 18, 36);
    {
        std::ofstream text(folder / (unique + ".txt"), std::ios::binary);
        text << lines[0];
        if (lines.size() > 1) text << '\n' << lines[1];
    }
    // File names are relative because the command runs inside folder, which keeps the folder's
    // path, and any character special to a filter, out of the drawtext options. The gradient
    // depends on the seed alone, so a new title keeps its background. The dark band covers the
    // lowest 32 percent, from 306 to 450, and the text is centred in it.
    std::vector<std::string> command = ffmpeg(
        {"-f", "lavfi", "-i", "gradients=s=300x450:seed=" + std::to_string(stableHash(seed) % 100000),
         "-frames:v", "1", "-vf",
         "drawbox=y=ih*0.68:w=iw:h=ih*0.32:color=black@0.45:t=fill,drawtext=fontfile=" + std::string(kFont) +
             ":textfile=" + unique + ".txt:expansion=none:fontcolor=white:fontsize=" + std::to_string(size) +
             ":line_spacing=6:x=(w-text_w)/2:y=h*0.68+(h*0.32-text_h)/2",
         "-q:v", "4", "-f", "image2", "-c:v", "mjpeg", unique + ".jpg"});
    int status = runProgram(command, folder);
    std::error_code ignored;
    fs::remove(folder / (unique + ".txt"), ignored);
    if (status != 0) {
        fs::remove(folder / (unique + ".jpg"), ignored);
        return {};
    }
    // May replace a cover that a parallel call finished first; both were drawn from the same seed
    // and title.
    fs::rename(folder / (unique + ".jpg"), poster, ignored);
    return readAll(poster);
}

// Starts the program directly, with no shell, so arguments need no quoting. Returns its exit code,
// or -1 if it could not be started or waited for, or was ended by a signal. An empty folder keeps
// the current directory.
int runProgram(const std::vector<std::string>& arguments, const fs::path& folder) {
    std::vector<char*> argv;
    // The pointers refer into arguments, which must stay unchanged until the spawn; the list has
    // to end with a null pointer.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard output carries the READY line, so the child must not write there. Its standard
    // error is left as inherited, which lets ffmpeg's messages through.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Changes the directory in the child alone; the parent's is shared by all its threads.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    // Looks the program up in PATH and returns the error number itself instead of setting errno.
    int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    // A wait interrupted by a signal is tried again, since giving up would leave the child
    // unreaped.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Throws if a file cannot be produced. With a folder already filled, the makeOnce calls start no
// process.
MediaFiles prepareMedia(const fs::path& folder) {
    fs::create_directories(folder);
    MediaFiles files;
    files.folder = folder;
    // titledPoster writes here without creating the folder.
    fs::create_directories(folder / "covers");
    files.liveClip = folder / "live-clip.ts";
    files.movieMp4 = folder / "film.mp4";
    files.movieMkv = folder / "film.mkv";
    files.gif = folder / "animated.gif";
    makeOnce(files.liveClip, liveClipCommand);
    const fs::path subtitles = folder / "film.srt";
    // Must precede the MP4, whose command reads this file as its fourth input.
    writeMovieSubtitles(subtitles);
    makeOnce(files.movieMp4, [&](const std::string& out) { return movieCommand(subtitles.string(), out); });
    // Reads the finished MP4, so it cannot move above the line that makes it.
    makeOnce(files.movieMkv,
             [&](const std::string& out) { return remuxCommand(files.movieMp4.string(), out); });
    makeOnce(files.gif, gifCommand);
    for (int i = 0; i < kPosterVariants; ++i) {
        files.posters.push_back(folder / ("poster-" + std::to_string(i) + ".jpg"));
        makeOnce(files.posters.back(),
                 [&](const std::string& out) { return stillCommand("300x450", i, out); });
    }
    for (int i = 0; i < kBackdropVariants; ++i) {
        files.backdrops.push_back(folder / ("backdrop-" + std::to_string(i) + ".jpg"));
        // The offset of 40 keeps backdrop seeds apart from the poster seeds, which run from 0 to
        // 5.
        makeOnce(files.backdrops.back(),
                 [&](const std::string& out) { return stillCommand("1280x720", i + 40, out); });
    }
    files.updatePackage = prepareUpdatePackage(folder);
    return files;
}

}  // namespace vornex::fake
