// The Debian package of the intro as a user gets it: its control fields, its
// files, lintian's verdict, and the unpacked command run from another folder
// under a private X server, with the real pictures, ended by Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "intro/credits.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/intro_play.hpp"
#include "tests/support/scene_support.hpp"
#include "tests/support/picture_file.hpp"
#include "tests/support/program.hpp"
#include "tests/support/x_client.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::deb_field;
using test_support::lines;
using test_support::run_command;
using test_support::trim;

// The package named by GAME_DEB is examined through command-line tools: run_command starts them,
// and the tests compare their exit status and text with what is expected. Control fields, the file
// listing and lintian read the archive itself, while the checks on libraries, pictures, icons and
// metainfo, and the final run, work on one extracted tree. unpacked() makes that tree on its first
// call and hands the same folder to later callers, so the tests depend on no order but must leave
// the tree unchanged.
const std::string deb = GAME_DEB;
constexpr const char* game = "kelvorn-intro";

// The package unpacked as dpkg would, into a fresh folder.
fs::path unpacked() {
    // The lambda initialises a static, so the extraction happens once per process. Its check is
    // EXPECT because an ASSERT returns without a value, which a lambda returning a path cannot do.
    // A failed extraction is thus reported in the first test that asks, and later ones get the
    // same folder without that message.
    static const fs::path root = [] {
        const fs::path dir = scene_test::fresh_directory("package-root");
        const auto r = run_command("dpkg-deb -x '" + deb + "' '" + dir.string() + "'");
        EXPECT_EQ(r.status, 0) << r.output;
        return dir;
    }();
    return root;
}

TEST(Package, ControlFields) {
    const std::string arch = trim(run_command("dpkg --print-architecture").output);
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"Package", game}, {"Version", INTRO_VERSION}, {"Architecture", arch},
        {"Section", "games"}, {"Priority", "optional"},
    };
    for (const auto& c : cases) EXPECT_EQ(deb_field(deb, c.name), c.value) << c.name;
    EXPECT_NE(deb_field(deb, "Maintainer").find('<'), std::string::npos) << "a name and an address";
    // The leading "0" keeps std::stol from throwing on an empty field: it then yields 0, which
    // fails the comparison. A real value is unharmed, since "01234" is read in base ten as 1234.
    EXPECT_GT(std::stol("0" + deb_field(deb, "Installed-Size")), 1000) << "kilobytes of the program and its pictures";
    const std::string description = deb_field(deb, "Description");
    EXPECT_FALSE(description.empty());
    for (const std::string& line : lines(description)) EXPECT_LE(line.size(), 80u) << line;
}

// Depends names exactly the packages that hold the libraries the program
// names, as dpkg-shlibdeps finds them: each library the program names
// (objdump), where the loader finds it (ldd), looked up among the files that
// dpkg knows by that name.
TEST(Package, DependsOnThePackagesOfTheProgramsLibraries) {
    const fs::path program = unpacked() / "usr/lib/games" / game / game;
    const auto dump = run_command("objdump -p '" + program.string() + "'");
    ASSERT_EQ(dump.status, 0) << dump.output;
    std::set<std::string> needed;
    for (const std::string& line : lines(dump.output)) {
        std::istringstream words(line);
        std::string key, soname;
        // A line such as "  NEEDED  libX11.so.6" gives the key and the library name. Lines with
        // fewer words leave the strings empty and fall through.
        words >> key >> soname;
        if (key == "NEEDED") needed.insert(soname);
    }
    const auto loaded = run_command("ldd '" + program.string() + "'");
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    std::set<std::string> needed_packages;
    for (const std::string& line : lines(loaded.output)) {
        std::istringstream words(line);
        std::string soname, arrow, path;
        words >> soname >> arrow >> path;
        // ldd also lists the libraries of the libraries, which are not the program's own
        // dependencies, so names absent from needed are skipped. The vdso line has no arrow, and
        // "=> not found" gives "not" as its path; such a library stays in needed and is reported
        // after the loop.
        if (!needed.count(soname) || arrow != "=>" || path.empty() || path[0] != '/') continue;
        // The search goes by file name in any folder, because the loader may report /lib/... for a
        // file that dpkg records under /usr/lib/.... It can therefore return several files, which
        // the loop below narrows down.
        const auto owners = run_command("dpkg -S '*/" + soname + "'");
        ASSERT_EQ(owners.status, 0) << soname << ": " << owners.output;
        std::string package;
        for (const std::string& owner : lines(owners.output)) {
            const auto colon = owner.find(": ");
            std::error_code error;
            // In "libx11-6:amd64: /usr/lib/..." the first colon followed by a space ends the
            // package part, and the path starts two characters later. fs::equivalent follows
            // symbolic links, so two spellings of one file match; with the error code it returns
            // false for a path that does not exist instead of throwing. The name is then cut at
            // its first colon or comma, leaving "libx11-6".
            if (colon == std::string::npos || !fs::equivalent(owner.substr(colon + 2), path, error)) continue;
            package = owner.substr(0, owner.find_first_of(":,"));
        }
        EXPECT_FALSE(package.empty()) << "no package holds " << path;
        needed_packages.insert(package);
        // What has been found is taken out, so that anything left after the loop is a library the
        // loader did not resolve.
        needed.erase(soname);
    }
    EXPECT_TRUE(needed.empty()) << "libraries the loader did not find: " << needed.size();
    EXPECT_TRUE(needed_packages.count("libsdl2-2.0-0") && needed_packages.count("libx11-6"))
        << "the program links SDL2 and X11";

    std::set<std::string> depends;
    std::istringstream list(deb_field(deb, "Depends"));
    // An entry such as " libx11-6 (>= 2:1.6)" starts at its first non-blank and ends at the next
    // space or bracket, giving "libx11-6". Without a version, end is npos and substr runs to the
    // end of the entry.
    for (std::string entry; std::getline(list, entry, ',');) {
        const auto start = entry.find_first_not_of(' ');
        const auto end = entry.find_first_of(" (", start);
        depends.insert(entry.substr(start, end - start));
    }
    // Comparing sets catches a superfluous dependency as well as a missing one, and a package that
    // holds several of the libraries counts once.
    EXPECT_EQ(depends, needed_packages);
}

TEST(Package, HoldsTheGameAndNothingElse) {
    const auto listing = run_command("dpkg-deb -c '" + deb + "'");
    ASSERT_EQ(listing.status, 0) << listing.output;
    struct Entry {
        std::string mode, path;
    };
    std::vector<Entry> files;
    for (const test_support::ArchiveEntry& e : test_support::archive_entries(listing.output)) {
        EXPECT_EQ(e.owner, "root/root") << e.path;
        // Regular files have a mode that starts with a dash; folders and links are left out of the
        // comparison, though their owner is checked above. substr(1) drops the dot of "./usr/...".
        if (e.mode[0] == '-') files.push_back({e.mode, e.path.substr(1)});
    }
    const std::string g = game;
    // The comparison below goes index by index, so this list must keep the order in which the
    // entries arrive, here sorted by path. A new installed file needs its line at the right place.
    const std::vector<Entry> expected = {
        {"-rwxr-xr-x", "/usr/games/" + g},
        {"-rwxr-xr-x", "/usr/lib/games/" + g + "/" + g},
        {"-rw-r--r--", "/usr/share/applications/" + g + ".desktop"},
        {"-rw-r--r--", "/usr/share/doc/" + g + "/changelog.gz"},
        {"-rw-r--r--", "/usr/share/doc/" + g + "/copyright"},
        {"-rw-r--r--", "/usr/share/games/" + g + "/back.bmp"},
        {"-rw-r--r--", "/usr/share/games/" + g + "/fnt32b.bmp"},
        {"-rw-r--r--", "/usr/share/games/" + g + "/frame.bmp"},
        {"-rw-r--r--", "/usr/share/games/" + g + "/frame0.bmp"},
        {"-rw-r--r--", "/usr/share/games/" + g + "/glw.bmp"},
        {"-rw-r--r--", "/usr/share/games/" + g + "/kelvorn.bmp"},
        {"-rw-r--r--", "/usr/share/games/" + g + "/kelvorn2.bmp"},
        {"-rw-r--r--", "/usr/share/icons/hicolor/128x128/apps/" + g + ".png"},
        {"-rw-r--r--", "/usr/share/icons/hicolor/256x256/apps/" + g + ".png"},
        {"-rw-r--r--", "/usr/share/icons/hicolor/48x48/apps/" + g + ".png"},
        {"-rw-r--r--", "/usr/share/man/man6/" + g + ".6.gz"},
        {"-rw-r--r--", "/usr/share/metainfo/org.example.kelvorn_intro.metainfo.xml"},
    };
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(files.size(), expected.size()) << listing.output;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].path, expected[i].path);
        EXPECT_EQ(files[i].mode, expected[i].mode) << files[i].path;
    }
    // The pictures are those of data/, byte for byte.
    for (const char* picture : {"frame0.bmp", "frame.bmp", "glw.bmp", "fnt32b.bmp", "kelvorn.bmp", "kelvorn2.bmp", "back.bmp"}) {
        const auto same = run_command("cmp '" + (scene_test::data_directory() / picture).string() + "' '" +
                                      (unpacked() / "usr/share/games" / game / picture).string() + "'");
        EXPECT_EQ(same.status, 0) << same.output;
    }
    // Each icon is a PNG of its own size.
    for (const char* size : {"48", "128", "256"}) {
        const fs::path icon = unpacked() / "usr/share/icons/hicolor" / (std::string(size) + "x" + size) / "apps" / (g + ".png");
        const auto identify = run_command("identify -format '%m %wx%h' '" + icon.string() + "'");
        EXPECT_EQ(identify.output, std::string("PNG ") + size + "x" + size);
    }
}

TEST(Package, LintianFindsNoErrors) {
    // Pedantic and informational tags are displayed for the log, but the exit status fails on
    // errors alone.
    const auto lintian = run_command("lintian --fail-on error --pedantic --display-info '" + deb + "'");
    std::printf("lintian:\n%s", lintian.output.c_str());
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_EQ(lintian.output.find("\nE: "), std::string::npos);
}

// Software centres list the program from its AppStream metainfo: it must
// validate on its own and against the installed tree (its desktop entry and
// icon), and name the package's own version as its latest release.
TEST(Package, SoftwareCentresCanListIt) {
    const fs::path root = unpacked();
    const fs::path metainfo = root / "usr/share/metainfo/org.example.kelvorn_intro.metainfo.xml";
    // Without network access the result does not depend on whether the addresses in the metainfo
    // can be reached.
    const auto file = run_command("appstreamcli validate --no-net --pedantic --no-color '" + metainfo.string() + "'");
    EXPECT_EQ(file.status, 0) << file.output;
    const auto tree = run_command("appstreamcli validate-tree --no-net --pedantic --no-color '" + root.string() + "'");
    EXPECT_EQ(tree.status, 0) << tree.output;

    std::ifstream in(metainfo);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // This is a plain text search, so the version must be the first attribute of the release tag
    // and stand in double quotes.
    EXPECT_NE(text.find(std::string("<release version=\"") + INTRO_VERSION + "\""), std::string::npos)
        << "the latest release is not the package's version " << INTRO_VERSION;
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">" + std::string(game) + ".desktop</launchable>"),
              std::string::npos);
}

TEST(Package, UnpackedCommandPlaysFromAnotherFolder) {
    if (!test_support::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    const fs::path root = unpacked();
    const fs::path pictures = root / "usr/share/games" / game;
    test_support::IntroPlay play;
    play.title = game;  // titled with the program's own name during the boot scene
    play.frame0 = test_support::picture_load_bmp(pictures / "frame0.bmp");
    play.frame = test_support::picture_load_bmp(pictures / "frame.bmp");
    // A picture that did not load in full would make the comparison on screen meaningless, so this
    // stops before a server is started.
    ASSERT_EQ(play.frame.rgb.size(), 640u * 480u);

    // Server, connection and program are created in this order because each needs the one before.
    // Being locals, they are destroyed in reverse, so the program goes before the display it draws
    // on.
    test_support::Xvfb server({640, 480, 24, true});
    ASSERT_TRUE(server.ok()) << server.error();
    test_support::XClient x(server.display());
    ASSERT_TRUE(x.ok());
    // The working folder is a fresh one, so a path relative to the source or package tree cannot
    // find the pictures by luck.
    const fs::path elsewhere = scene_test::fresh_directory("package-cwd");
    test_support::Program intro({(root / "usr/games" / game).string()}, elsewhere.string(), server.display());
    ASSERT_TRUE(intro.started());
    // Pictures that were not found would leave the frame out.
    test_support::play_intro(x, intro, play, "package_test");
}

}  // namespace
