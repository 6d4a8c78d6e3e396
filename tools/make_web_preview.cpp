// make_web_preview DATADIR OUT.png: the picture a chat or a social site shows
// beside a link to the web page (its og:image). One frame of the demo,
// rendered on the driven clock from the pictures in DATADIR, so it is the same
// on every run: twice the page's size, nearest neighbour, cut to rows 72 to
// 407 of the page, which hold the "NOW IN COLOUR!" line, the group's logo and
// the green bar, and leave out the corner's driver line. 1280 x 672 pixels,
// the 1.91 : 1 those sites crop a large picture to. 8-bit RGB PNG.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "driven/capture.hpp"
#include "driven/capture_png.hpp"

namespace {

constexpr std::int32_t scale = 2;
constexpr std::int32_t first_row = 72, rows = 336;  // page rows, before scaling
// Escape at 0.5 s skips the boot scene: the demo starts at about 4 s, and
// 6.5 s later the green bar lies above the logo and the lettering is whole.
constexpr double escape_at = 0.5, frame_at = 10.5;
constexpr std::int32_t fps = 4;  // frame_at falls on a monitor frame

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATADIR OUT.png\n", argc > 0 ? argv[0] : "make_web_preview");
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path out = std::filesystem::absolute(argv[2], ec);
    if (ec) {
        std::fprintf(stderr, "make_web_preview: bad output path %s\n", argv[2]);
        return 1;
    }
    // The intro reads its pictures from the working directory.
    if (::chdir(argv[1]) != 0) {
        std::fprintf(stderr, "make_web_preview: cannot enter %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    // Without them the frame would show the transparent key where they go.
    for (const char* picture : {"back.bmp", "kelvorn.bmp", "kelvorn2.bmp"}) {
        if (::access(picture, R_OK) != 0) {
            std::fprintf(stderr, "make_web_preview: %s is not in %s\n", picture, argv[1]);
            return 1;
        }
    }
    intro::CaptureOptions options;
    options.fps = fps;
    options.from = frame_at;
    options.seconds = 1.0 / fps;
    options.escape_at = {escape_at};
    options.scale = scale;

    std::string error;
    int written = 0;
    const intro::CaptureResult result = intro::capture_run(options, [&](const intro::CaptureFrame& frame) {
        if (written++ != 0) return;
        intro::CaptureFrame cut = frame;
        cut.pixels = frame.pixels + static_cast<std::size_t>(first_row) * scale * frame.width;
        cut.height = rows * scale;
        if (!intro::capture_png_write(out.string(), cut, error, 9)) error = "cannot write " + error;
    });
    if (result.intro_status != 0) {
        std::fprintf(stderr, "make_web_preview: the intro stopped with status %d\n", result.intro_status);
        return 1;
    }
    if (written != 1 || !error.empty()) {
        std::fprintf(stderr, "make_web_preview: %s\n",
                     error.empty() ? "the run gave no frame at the chosen second" : error.c_str());
        std::filesystem::remove(out, ec);
        return 1;
    }
    return 0;
}
