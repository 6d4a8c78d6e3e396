// The intro-capture program, run as a user runs it: deterministic frames,
// the scenes where the timeline puts them, Escape presses, scaling, PNG and
// raw output, and its refusals.
#include <gtest/gtest.h>

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/scene_support.hpp"

// Each test starts the built program through capture(), which waits for it to end and returns its
// exit status with the bytes of both output streams. raw_frames() cuts standard output into 32-bit
// pixel frames, and screen() wraps one so that read_text() can look for text at known places.
// Tests of scenes, timing and scale judge those frames, while tests of refusals judge the status
// and the message. Nothing is shared between runs except the empty data folder and the counter
// that names the scratch folders. Time is given in timeline seconds through the options, so the
// expected frames follow from the numbers in each argument list.
extern char** environ;

using namespace scene_test;
namespace fs = std::filesystem;

namespace {

// Size of a frame at scale 1. raw_frames() and the size checks multiply both by the scale.
constexpr int width = 640, height = 480;
constexpr std::uint32_t light_blue = 0x7F7FD7;
constexpr std::uint32_t status_green = 0x00FF00;
// Canvas (x, y) is screen (x + 99, y + 64).
constexpr int cx(int x) { return x + 99; }
// For example, the banner at canvas (61, 68) is read at screen (160, 132).
constexpr int cy(int y) { return y + 64; }
// True when red, green and blue are equal; the alpha byte is ignored, so pixels from a raw frame
// can be passed as they are.
bool grey(std::uint32_t c) { return ((c >> 16) & 0xFF) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF); }

// The status stays -1 when the program could not be started. A normal exit gives 0 to 255, and a
// death by signal gives 128 plus the signal number.
struct Outcome {
    int status = -1;
    std::string out;  // standard output, bytes
    std::string err;
};

// A file that does not exist reads as an empty string. capture() relies on this for the sinks that
// create no output file.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where a run's standard output goes: a file the test reads back, a device,
// or a pipe whose reading end is already closed.
struct Sink {
    // The device path is used only with Kind::Device.
    enum class Kind { File, Device, ClosedPipe } kind = Kind::File;
    const char* device = nullptr;
};

// Runs intro-capture with `args`; standard error goes to a file.
Outcome capture(const std::vector<std::string>& args, Sink sink = {}) {
    // Numbers the scratch folders, so each call in this process writes to a folder of its own.
    static int serial = 0;
    const fs::path dir = fresh_directory("capture-io-" + std::to_string(serial++));
    const fs::path out = dir / "out", err = dir / "err";
    std::vector<std::string> words{INTRO_CAPTURE_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only after the last word has been added. Adding another word could
    // move the strings and leave earlier pointers dangling.
    for (std::string& w : words) argv.push_back(w.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With standard input on /dev/null the program can neither wait for nor consume input from the
    // terminal that runs the tests.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int pipe_ends[2] = {-1, -1};
    switch (sink.kind) {
        case Sink::Kind::File:
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case Sink::Kind::Device:
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sink.device, O_WRONLY, 0);
            break;
        case Sink::Kind::ClosedPipe:
            if (pipe(pipe_ends) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
            // Closed before the spawn, so the child does not inherit a reading end. With no reader
            // left anywhere, its first write to the pipe fails instead of filling the buffer.
            close(pipe_ends[0]);
            posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
            break;
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome o;
    // posix_spawn returns the error number itself, which is why the failure message below uses the
    // returned value and not errno. The child gets this process's environment.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy by now; the parent's copy would otherwise stay open for the rest
    // of the test process.
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return o;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by SIGPIPE, signal 13, is reported as 141, which no test can mistake for
    // the program's own error status 1.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after waitpid(), when the program has finished writing, and before the folder is
    // removed.
    o.out = slurp(out);
    o.err = slurp(err);
    fs::remove_all(dir);
    return o;
}

// The frames of a raw capture, each width x scale by height x scale.
std::vector<std::vector<std::uint32_t>> raw_frames(const std::string& bytes, int scale) {
    // Pixels in one frame: 640 x 480 = 307200 at scale 1, which is 1228800 bytes, and four times
    // as many at scale 2.
    const std::size_t size = static_cast<std::size_t>(width) * scale * height * scale;
    std::vector<std::vector<std::uint32_t>> frames;
    // Stops before an incomplete last frame and drops it silently, so a test that cares about
    // stray bytes must compare the total size too.
    for (std::size_t at = 0; at + size * 4 <= bytes.size(); at += size * 4) {
        std::vector<std::uint32_t> f(size);
        std::memcpy(f.data(), bytes.data() + at, size * 4);
        frames.push_back(std::move(f));
    }
    return frames;
}

Frame screen(const std::vector<std::uint32_t>& pixels, double time) {
    Frame f;
    f.time = time;
    f.pixels = pixels;
    return f;
}

std::vector<std::string> args(std::initializer_list<std::string> words) { return words; }

// A folder without pictures: every picture's Image stays the transparent key,
// so nothing covers the boot canvas.
const fs::path& empty_data() {
    // Created on the first call and reused by the later ones, so captures that are compared with
    // each other read the same folder.
    static const fs::path dir = fresh_directory("capture-empty");
    return dir;
}

// 0xFFRRGGBB pixels of a PNG file, or nothing when it is not 8-bit RGB.
std::vector<std::uint32_t> read_png(const fs::path& path, int& w, int& h, bool& rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Taken before the format field is overwritten below, because afterwards it holds the
    // requested layout and not that of the file.
    rgb = image.format == PNG_FORMAT_RGB;
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    // Asks libpng to convert to B, G, R, A bytes, which a little-endian machine reads as
    // 0xAARRGGBB like the raw frames. A file without alpha gets 255 there, so whole pixels can be
    // compared.
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

TEST(CaptureProgram, SameTimelineGivesTheSameBytes) {
    // Across the end of the noise phase into the demo scene, skipped to at 1 s.
    const auto a = args({"--fps", "20", "--from", "3.0", "--seconds", "1.5", "--escape-at", "1", "--step", "0.005",
                         "--data", empty_data().string(), "-"});
    const Outcome first = capture(a);
    const Outcome second = capture(a);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    const auto frames = raw_frames(first.out, 1);
    // 1.5 s at 20 frames a second is 30 frames, from 3.0 s to 4.45 s.
    ASSERT_EQ(frames.size(), 30u);
    // raw_frames() ignores a partial frame at the end, so only the byte count can reveal one.
    EXPECT_EQ(first.out.size(), frames.size() * width * height * 4) << "whole frames only";
    // Compared inside EXPECT_TRUE so that a failure does not print both captures, about 37 million
    // bytes each.
    EXPECT_TRUE(first.out == second.out) << "two captures differ";

    std::size_t changes = 0;
    // There are 29 neighbouring pairs, and more than 15 must differ. Some equal neighbours are
    // allowed.
    for (std::size_t i = 1; i < frames.size(); ++i) changes += frames[i] != frames[i - 1] ? 1 : 0;
    EXPECT_GT(changes, frames.size() / 2) << "the frames move";
    for (const auto& f : frames) {
        std::size_t opaque = 0;
        for (std::uint32_t v : f) opaque += (v >> 24) == 0xFF ? 1 : 0;
        ASSERT_EQ(opaque, f.size()) << "alpha is 255 in raw frames";
    }
}

TEST(CaptureProgram, PngFilesHoldTheRawFrames) {
    const fs::path dir = fresh_directory("capture-png") / "made" / "here";  // created by the program
    // Both runs share these options and differ only in the destination. They are separate runs, so
    // the comparison also relies on captures being repeatable.
    const auto common = args({"--fps", "4", "--from", "3.5", "--seconds", "1", "--escape-at", "0", "--scale", "2",
                              "--step", "0.005", "--data", empty_data().string()});
    auto png_args = common;
    png_args.push_back(dir.string());
    auto raw_args = common;
    raw_args.push_back("-");
    const Outcome png = capture(png_args);
    const Outcome raw = capture(raw_args);
    ASSERT_EQ(png.status, 0) << png.err;
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(png.out.empty());
    const auto frames = raw_frames(raw.out, 2);
    ASSERT_EQ(frames.size(), 4u);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // directory_iterator gives no particular order, while the names must line up with the frame
    // indexes below.
    std::sort(names.begin(), names.end());
    // Numbering starts at 0 with the first recorded frame, although the recording starts at 3.5 s.
    EXPECT_EQ(names, (std::vector<std::string>{"frame-000000.png", "frame-000001.png", "frame-000002.png",
                                               "frame-000003.png"}));
    // Bounded by both sizes because the check of the names does not stop the test when it fails.
    for (std::size_t i = 0; i < names.size() && i < frames.size(); ++i) {
        int w = 0, h = 0;
        bool rgb = false;
        const auto pixels = read_png(dir / names[i], w, h, rgb);
        ASSERT_FALSE(pixels.empty()) << names[i];
        EXPECT_TRUE(rgb) << names[i] << " is 8-bit RGB without alpha";
        EXPECT_EQ(w, 2 * width);
        EXPECT_EQ(h, 2 * height);
        EXPECT_TRUE(pixels == frames[i]) << names[i];
    }
    // Goes up from "here" past "made" to remove the whole scratch folder.
    fs::remove_all(dir.parent_path().parent_path());
}

// One run covers the noise and the boot screen at one frame a second.
TEST(CaptureProgram, FramesShowTheScenesOfTheirTime) {
    const Outcome o = capture(args({"--fps", "1", "--from", "2", "--seconds", "28", "--step", "0.005", "--data",
                                    empty_data().string(), "-"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const auto frames = raw_frames(o.out, 1);
    ASSERT_EQ(frames.size(), 28u);
    // The first frame is at 2 s, so second 12 is frame 10. Valid seconds are 2 to 29; the index is
    // not checked.
    const auto at = [&](int second) { return screen(frames[static_cast<std::size_t>(second - 2)], second); };

    struct Case {
        int second;
        const char* banner;   // row 68 of the canvas
        const char* command;  // the first command row, 14 cells
        const char* search;   // 15 cells
        const char* run;      // the second command row, 5 cells
    };
    // Exactly 40 cells, the width read from the screen. The cases keep pointers into this string,
    // so it must outlive them.
    const std::string banner = "    **** COMMODORE 64 BASIC V2 ****     ";
    const Case cases[] = {
        {12, banner.c_str(), "LOA", "               ", "     "},
        {21, banner.c_str(), "LOAD \"*\",8,1  ", "               ", "     "},
        {23, banner.c_str(), "LOAD \"*\",8,1  ", "SEARCHING FOR *", "     "},
        {29, banner.c_str(), "LOAD \"*\",8,1  ", "SEARCHING FOR *", "RUN  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("timeline " + std::to_string(c.second) + " s");
        const Frame f = at(c.second);
        EXPECT_EQ(read_text(f, cx(61), cy(68), 40, light_blue), c.banner);
        const std::string command = read_text(f, cx(61), cy(108), 14, light_blue);
        // Only as many cells as the case names are compared. At 12 s that is "LOA", which leaves
        // the rest of the row open while the command is being typed.
        EXPECT_EQ(command.substr(0, std::strlen(c.command)), c.command);
        EXPECT_EQ(read_text(f, cx(61), cy(132), 15, light_blue), c.search);
        EXPECT_EQ(read_text(f, cx(61), cy(156), 5, light_blue), c.run);
        // Read at screen (1, 1), without the canvas offset. The same line tells the demo scene
        // from the boot scene in the Escape tests.
        EXPECT_NE(read_text(f, 1, 1, 16, status_green), "Driver: Headless") << "no driver line in the boot scene";
    }
    for (int second : {2, 3}) {
        const Frame f = at(second);
        int grey_seen = 0, looked = 0;
        std::set<std::uint32_t> levels;
        // Takes 64 samples, at x = 0, 7, ..., 441, along one canvas row.
        for (int x = 0; x < 448; x += 7, ++looked) {
            grey_seen += grey(f.at(cx(x), cy(200))) ? 1 : 0;
            levels.insert(f.at(cx(x), cy(200)));
        }
        EXPECT_EQ(grey_seen, looked) << "noise across the canvas at " << second << " s";
        // A blank or evenly coloured canvas would also pass the grey check, so the samples must
        // hold at least 17 different values.
        EXPECT_GT(levels.size(), 16u) << "many grey levels at " << second << " s";
        EXPECT_NE(read_text(f, cx(61), cy(68), 40, light_blue), banner);
    }
    EXPECT_NE(at(2).pixels, at(3).pixels) << "the noise changes";
}

TEST(CaptureProgram, EscapeSkipsTheBootScene) {
    struct Case {
        std::vector<std::string> escapes;
        const char* time;
        bool demo;  // the driver line shows
    };
    // Each case records a single frame, 0.1 s at 10 frames a second. The two cases with a press at
    // 1 s belong together: at 3.5 s the noise still runs, and by 4.5 s the same press has skipped
    // the boot scene.
    const Case cases[] = {
        {{}, "5.5", false},
        {{"5"}, "5.5", true},
        {{"1"}, "3.5", false},  // the noise phase does not look at Escape
        {{"1"}, "4.5", true},
        {{"0", "9"}, "7", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a{"--fps", "10", "--from", c.time, "--seconds", "0.1", "--step", "0.005",
                                   "--data", empty_data().string()};
        std::string trace = std::string("frame at ") + c.time + " s, Escape at";
        for (const std::string& e : c.escapes) {
            // The option is repeated once for each press.
            a.insert(a.end(), {"--escape-at", e});
            trace += " " + e;
        }
        SCOPED_TRACE(trace);
        a.push_back("-");
        const Outcome o = capture(a);
        ASSERT_EQ(o.status, 0) << o.err;
        const auto frames = raw_frames(o.out, 1);
        ASSERT_EQ(frames.size(), 1u);
        const Frame f = screen(frames[0], 0);
        EXPECT_EQ(read_text(f, 1, 1, 16, status_green) == "Driver: Headless", c.demo);
    }
}

TEST(CaptureProgram, EscapeInTheDemoEndsTheRecording) {
    // Escape at 1 s skips the boot scene once the noise is over (3.75 s); the
    // one at 5 s ends the demo, and with it the frames, long before 8 s.
    const Outcome o = capture(args({"--fps", "10", "--seconds", "8", "--escape-at", "1", "--escape-at", "5", "--step",
                                    "0.005", "--data", empty_data().string(), "-"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const auto frames = raw_frames(o.out, 1);
    // Frames 0.0 to 4.9 s make 50, and up to two more may appear around the press at 5 s. A
    // recording that ignored the press would have 80.
    EXPECT_GE(frames.size(), 50u);
    EXPECT_LE(frames.size(), 52u);
    const Frame last = screen(frames.back(), 0);
    // The last recorded frame must still show the demo, so no blank or later picture may follow
    // it.
    EXPECT_EQ(read_text(last, 1, 1, 16, status_green), "Driver: Headless");
}

TEST(CaptureProgram, RawSizeFollowsFramesAndScale) {
    struct Case {
        const char* fps;
        const char* from;
        const char* seconds;
        int scale;
        std::size_t frames;  // monitor frames n / fps in [from, from + seconds)
    };
    // The end of the range is excluded. At 5 frames a second, from 0.5 s for 1.2 s, n runs from 3
    // to 8, because 9 / 5 = 1.8 lies past 1.7.
    const Case cases[] = {
        {"10", "0", "1", 1, 10},
        {"5", "0.5", "1.2", 2, 6},  // 0.6, 0.8, ..., 1.6
        {"4", "1", "0.5", 3, 2},    // 1.0, 1.25
        {"3", "2", "0.2", 1, 1},    // 2.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("fps ") + c.fps + ", from " + c.from + ", seconds " + c.seconds + ", scale " +
                     std::to_string(c.scale));
        // Only the scale varies, so the scaled and the plain capture cover the same moments.
        const auto common = [&](int scale) {
            return args({"--fps", c.fps, "--from", c.from, "--seconds", c.seconds, "--scale", std::to_string(scale),
                         "--step", "0.005", "--data", empty_data().string(), "-"});
        };
        const Outcome o = capture(common(c.scale));
        ASSERT_EQ(o.status, 0) << o.err;
        // The second case gives 6 x 1280 x 960 x 4 = 29491200 bytes.
        EXPECT_EQ(o.out.size(), c.frames * width * c.scale * height * c.scale * 4);
        if (c.scale == 1) continue;

        // Each pixel of the frame at scale 1 becomes a scale x scale block.
        const Outcome plain = capture(common(1));
        ASSERT_EQ(plain.status, 0) << plain.err;
        const auto big = raw_frames(o.out, c.scale);
        const auto small = raw_frames(plain.out, 1);
        ASSERT_EQ(big.size(), small.size());
        for (std::size_t i = 0; i < big.size(); ++i) {
            // Mismatches are counted, so a bad frame gives one failure and not one for each pixel.
            std::size_t wrong = 0;
            for (int y = 0; y < height * c.scale; ++y) {
                for (int x = 0; x < width * c.scale; ++x) {
                    // Integer division finds the source pixel: at scale 3, pixel (7, 4) must equal
                    // pixel (2, 1) of the plain frame.
                    const std::uint32_t want = small[i][static_cast<std::size_t>(y / c.scale) * width + x / c.scale];
                    wrong += big[i][static_cast<std::size_t>(y) * width * c.scale + x] != want ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0u) << "frame " << i;
        }
    }
}

TEST(CaptureProgram, RefusesWhatItCannotUse) {
    const fs::path dir = fresh_directory("capture-refuse");
    // The temporary stream closes at the end of this statement, so the file exists before any
    // capture starts.
    std::ofstream(dir / "plain-file") << "x";
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        std::string output;
        const char* mentions;
    };
    const Case cases[] = {
        {"a folder under a regular file", {}, "/dev/null/frames", "/dev/null/frames"},
        {"a regular file for the folder", {}, (dir / "plain-file").string(), "plain-file"},
        {"a missing data folder", {"--data", (dir / "no-such-data").string()}, (dir / "frames").string(),
         "no-such-data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> a{"--seconds", "0.5", "--step", "0.01"};
        a.insert(a.end(), c.extra.begin(), c.extra.end());
        // The missing-folder case brings its own --data, so the working folder is added only to
        // the others. Their one remaining fault is then the output path.
        if (c.extra.empty()) a.insert(a.end(), {"--data", empty_data().string()});
        a.push_back(c.output);
        const Outcome o = capture(a);
        // Status 1 means the options were understood but the work failed; bad options give 2.
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("intro-capture: "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty());
    }
    // The missing-data case names a usable output folder, so this shows that it stopped before
    // writing a picture.
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame-000000.png"));
    fs::remove_all(dir);
}

TEST(CaptureProgram, FailsWhenTheFramesCannotBeWritten) {
    struct Case {
        const char* name;
        Sink sink;
        const char* mentions;
    };
    // On Linux, every write to /dev/full fails with "no space left". A write to a pipe without a
    // reader raises SIGPIPE, which by default kills the process, so the program has to survive
    // that to report the error.
    const Case cases[] = {
        {"a full device", {Sink::Kind::Device, "/dev/full"}, "standard output"},
        {"a reader that went away", {Sink::Kind::ClosedPipe, nullptr}, "standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = capture(args({"--fps", "10", "--seconds", "1", "--step", "0.01", "--data",
                                        empty_data().string(), "-"}),
                                  c.sink);
        EXPECT_EQ(o.status, 1) << "an error status, not a death by signal";
        EXPECT_NE(o.err.find(std::string("intro-capture: cannot write to ") + c.mentions), std::string::npos) << o.err;
    }
}

TEST(CaptureProgram, BadOptionsGiveUsage) {
    const fs::path dir = fresh_directory("capture-usage");
    const std::string out = (dir / "frames").string();
    // Besides bad values, the list holds unknown options, two output folders, no arguments at all
    // and an option without its value. Values such as "1x" and "2.5" check that a number with
    // something left over is refused and not cut short.
    const std::vector<std::vector<std::string>> cases = {
        {"--fps", "0", out},           {"--fps", "241", out},       {"--fps", "2.5", out},
        {"--fps", "ten", out},         {"--scale", "0", out},       {"--scale", "9", out},
        {"--seconds", "0", out},       {"--seconds", "-1", out},    {"--seconds", "1x", out},
        {"--from", "-0.5", out},       {"--escape-at", "-1", out},  {"--escape-at", "soon", out},
        {"--step", "0", out},          {"--step", "0.02", out},     {"--step", "nan", out},
        {"--seconds", "inf", out},     {"--frobnicate", out},       {"-x", out},
        {out, out + "2"},              {},                          {"--fps"},
        {"--from", "100", out},  // past the default end
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& w : c) line += w + " ";
        SCOPED_TRACE(line);
        const Outcome o = capture(c);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find("Try 'intro-capture --help'."), std::string::npos) << o.err;
        // The usage hint belongs on standard error, because standard output may be carrying raw
        // frames.
        EXPECT_TRUE(o.out.empty());
    }
    EXPECT_FALSE(fs::exists(out)) << "nothing is created on a usage error";

    const Outcome help = capture({"--help"});
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the help text begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: intro-capture [OPTIONS] DIR", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("62.75"), std::string::npos) << "the default length is stated";
    fs::remove_all(dir);
}

}  // namespace
