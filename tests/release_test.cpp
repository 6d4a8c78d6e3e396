// What a release gives: the graphics layer's Debian package as a programmer
// gets it (fields, files, lintian), the same bytes from the same build
// whenever and wherever it is packed (both packages, the zips, the web
// program's data identifier), no build path in anything shipped, and one
// version everywhere the release names it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program.hpp"
#include "tests/support/scene_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::run_command;

const fs::path source_dir = SOURCE_DIR;
const std::string version = INTRO_VERSION;

std::string quoted(const fs::path& p) {
    std::string q = "'";
    q += p.string();
    q += '\'';
    return q;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

std::string field(const fs::path& deb, const std::string& name) {
    return trim(run_command("dpkg-deb -f " + quoted(deb) + " " + name).output);
}

fs::path unpacked(const fs::path& deb, const std::string& name) {
    const fs::path dir = scene_test::fresh_directory(name);
    const auto r = run_command("dpkg-deb -x " + quoted(deb) + " " + quoted(dir));
    EXPECT_EQ(r.status, 0) << r.output;
    return dir;
}

TEST(DevPackage, ControlFields) {
    const fs::path deb = GFX_DEV_DEB;
    const std::string arch = trim(run_command("dpkg --print-architecture").output);
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"Package", "libkelvorn-gfx-dev"}, {"Version", version}, {"Architecture", arch},
        {"Section", "libdevel"}, {"Priority", "optional"},
    };
    for (const auto& c : cases) EXPECT_EQ(field(deb, c.name), c.value) << c.name;
    // A program built against the layer needs the window-system libraries'
    // development files that its .pc file and CMake package ask for.
    std::set<std::string> depends;
    std::istringstream list(field(deb, "Depends"));
    for (std::string entry; std::getline(list, entry, ',');) depends.insert(trim(entry.substr(entry.find_first_not_of(' '))));
    for (const char* needed : {"libsdl2-dev", "libx11-dev", "libxext-dev", "libxrandr-dev", "libxinerama-dev"}) {
        EXPECT_TRUE(depends.count(needed)) << "Depends lacks " << needed << ": " << field(deb, "Depends");
    }
    for (const std::string& line : lines(field(deb, "Description"))) EXPECT_LE(line.size(), 80u) << line;
}

// The headers, the static libraries, the pkg-config module, the CMake
// package, the copyright, the changelog, the examples and the API reference,
// every file owned by root and none executable.
TEST(DevPackage, HoldsTheInterfaceItsReferenceAndExamples) {
    const fs::path deb = GFX_DEV_DEB;
    const auto listing = run_command("dpkg-deb -c " + quoted(deb));
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::set<std::string> files;
    for (const std::string& line : lines(listing.output)) {
        std::istringstream words(line);
        std::string mode, owner, size, date, time, path;
        words >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << path;
        if (mode[0] != '-') continue;
        EXPECT_EQ(mode, "-rw-r--r--") << path;
        files.insert(path.substr(1));
    }
    const std::string lib = "/usr/" + std::string(LIBDIR);
    const std::string doc = "/usr/share/doc/libkelvorn-gfx-dev/";
    for (const std::string& expected : {
             std::string("/usr/include/kelvorn/gfx/screen.hpp"), std::string("/usr/include/kelvorn/gfx/blit.hpp"),
             std::string("/usr/include/kelvorn/runtime/start.hpp"), lib + "/libkelvorn-gfx.a",
             lib + "/libkelvorn-runtime.a", lib + "/pkgconfig/kelvorn-gfx.pc",
             lib + "/cmake/KelvornGfx/KelvornGfxConfig.cmake", lib + "/cmake/KelvornGfx/KelvornGfxTargets.cmake",
             doc + "copyright", doc + "changelog.gz", doc + "examples/CMakeLists.txt", doc + "examples/hello.cpp",
             doc + "examples/first_screen.cpp", doc + "html/index.html", doc + "html/md_docs_architecture.html"}) {
        EXPECT_TRUE(files.count(expected)) << expected << " is not in the package";
    }
    for (const std::string& file : files) {
        const bool known = file.rfind("/usr/include/kelvorn/", 0) == 0 || file.rfind(lib + "/", 0) == 0 ||
                           file.rfind(doc, 0) == 0;
        EXPECT_TRUE(known) << file << " lies outside the package's folders";
    }

    // The reference's first page shows the smallest program and links to
    // the architecture.
    const std::string index = read_file(unpacked(deb, "dev-package-root") / doc.substr(1) / "html/index.html");
    for (const char* text : {"screen_open", "screen_close", "md_docs_architecture.html"}) {
        EXPECT_NE(index.find(text), std::string::npos) << "the first page lacks " << text;
    }
}

TEST(DevPackage, LintianFindsNoErrors) {
    const auto lintian = run_command("lintian --fail-on error --display-info " + quoted(GFX_DEV_DEB));
    std::printf("lintian:\n%s", lintian.output.c_str());
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_EQ(lintian.output.find("\nE: "), std::string::npos);
}

// The time stamp of a .deb's first member: the SOURCE_DATE_EPOCH it was
// packed with (the commit's time when the build made it, which is not
// HEAD's once another commit follows without a repack).
std::string deb_epoch(const std::string& deb_bytes) {
    // "!<arch>\n", then the member's header: name (16), time stamp (12).
    if (deb_bytes.compare(0, 8, "!<arch>\n") != 0 || deb_bytes.size() < 8 + 16 + 12) return {};
    return trim(deb_bytes.substr(8 + 16, 12));
}

// Both packages made again from the same build and commit time, a second
// later, in another folder, with another umask, time zone and locale: the
// same bytes.
TEST(Reproducible, PackagesPackedAgainAreTheSame) {
    const struct {
        const char* deb;
        const char* components;
    } cases[] = {{GAME_DEB, "game"}, {GFX_DEV_DEB, "dev dev-doc"}};
    for (const auto& c : cases) {
        const fs::path deb = c.deb;
        const std::string package = deb.filename().string().substr(0, deb.filename().string().find('_'));
        const fs::path out = scene_test::fresh_directory("repacked-" + package) / "another" / "folder";
        const std::string built = read_file(deb);
        const std::string epoch = deb_epoch(built);
        ASSERT_TRUE(!epoch.empty() && epoch.find_first_not_of("0123456789") == std::string::npos)
            << deb << " is not an ar archive with a time stamp";
        std::this_thread::sleep_for(1100ms);  // another second on the clock
        const auto r = run_command("umask 0002 && TZ=Pacific/Auckland LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=" + epoch + " " +
                                   quoted(source_dir / "package/make-deb.sh") + " " + quoted(BUILD_DIR) + " " +
                                   quoted(out) + " " + quoted(source_dir / "package/deb" / package) + " " + version +
                                   " " + c.components);
        ASSERT_EQ(r.status, 0) << r.output;
        const fs::path again = out / deb.filename();
        EXPECT_EQ(read_file(again), built)
            << package << " packed twice differs: diffoscope " << deb << " " << again;
    }
}

// pack-zip.sh: two folders with the same files, made at other times, with
// other modes, at other paths, give the same zip; members sorted, each at
// SOURCE_DATE_EPOCH, without owners.
TEST(Reproducible, ZipsOfTheSameFilesAreTheSame) {
    const fs::path base = scene_test::fresh_directory("zips");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"b.txt", "second"}, {"a/z.bin", std::string("\0\1\2", 3)}, {"a/c.txt", "first"}, {"C.txt", "upper"}};
    std::vector<fs::path> zips;
    for (const char* place : {"one/kelvorn", "two/deeper/kelvorn"}) {
        const fs::path folder = base / place;
        for (const auto& [name, bytes] : files) {
            fs::create_directories((folder / name).parent_path());
            std::ofstream(folder / name, std::ios::binary) << bytes;
            std::this_thread::sleep_for(20ms);
        }
        fs::permissions(folder / "b.txt", place[0] == 'o' ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::all);
        zips.push_back(base / (std::string(place).substr(0, 3) + ".zip"));
        const auto r = run_command("SOURCE_DATE_EPOCH=1700000000 TZ=America/New_York " +
                                   quoted(source_dir / "tools/pack-zip.sh") + " " + quoted(zips.back()) + " " +
                                   quoted(folder));
        ASSERT_EQ(r.status, 0) << r.output;
        std::this_thread::sleep_for(1100ms);
    }
    EXPECT_EQ(read_file(zips[0]), read_file(zips[1])) << "diffoscope " << zips[0] << " " << zips[1];

    const auto listing = run_command("TZ=UTC unzip -Z -T " + quoted(zips[0]));
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::vector<std::string> names;
    for (const std::string& line : lines(listing.output)) {
        std::istringstream words(line);
        std::string mode, version_, system, size, kind, method, stamp, name;
        if (!(words >> mode >> version_ >> system >> size >> kind >> method >> stamp >> name)) continue;
        if (mode.size() != 10) continue;
        EXPECT_EQ(stamp, "20231114.221320") << name;  // 1700000000 in UTC
        EXPECT_EQ(mode, mode[0] == 'd' ? "drwxr-xr-x" : "-rw-r--r--") << name;
        names.push_back(name);
    }
    const std::vector<std::string> sorted = {"kelvorn/", "kelvorn/C.txt", "kelvorn/a/", "kelvorn/a/c.txt",
                                             "kelvorn/a/z.bin", "kelvorn/b.txt"};
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(run_command("zipinfo -v " + quoted(zips[0]) + " | grep -i 'uid\\|unix extra'").status, 1)
        << "owners or extra time fields in the zip";
}

// The file packager's random package_uuid becomes one made from the data:
// two copies of intro.js with different random identifiers agree after, and
// a script without exactly one identifier is refused.
TEST(Reproducible, WebDataIdentifierComesFromTheData) {
    const fs::path dir = scene_test::fresh_directory("package-uuid");
    std::ofstream(dir / "intro.data", std::ios::binary) << "pictures";
    const std::string script = quoted(source_dir / "tools/web-package-uuid.sh");
    const auto js = [](const std::string& uuid) {
        return "var metadata = {\"files\": [], \"remote_package_size\": 8, \"package_uuid\": \"" + uuid + "\"});\n";
    };
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"first.js", js("0f3e8f9a-1c2d-4e5f-8a9b-0c1d2e3f4a5b"), true},
        {"second.js", js("7b6a5c4d-3e2f-4a1b-9c8d-7e6f5a4b3c2d"), true},
        {"none.js", "var metadata = {\"files\": []};\n", false},
        {"two.js", js("0f3e8f9a-1c2d-4e5f-8a9b-0c1d2e3f4a5b") + js("7b6a5c4d-3e2f-4a1b-9c8d-7e6f5a4b3c2d"), false},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / c.name, std::ios::binary) << c.text;
        const auto r = run_command(script + " " + quoted(dir / c.name) + " " + quoted(dir / "intro.data"));
        EXPECT_EQ(r.status == 0, c.accepted) << c.name << ": " << r.output;
    }
    const std::string first = read_file(dir / "first.js");
    EXPECT_EQ(first, read_file(dir / "second.js"));
    const std::string sha = run_command("printf pictures | sha256sum").output.substr(0, 32);
    const std::string expected = sha.substr(0, 8) + "-" + sha.substr(8, 4) + "-" + sha.substr(12, 4) + "-" +
                                 sha.substr(16, 4) + "-" + sha.substr(20, 12);
    EXPECT_NE(first.find("\"package_uuid\": \"" + expected + "\""), std::string::npos) << first;
}

// No file that a release ships names the folder it was built in: the
// packages' files, and the Windows and web zips where this tree has built
// them (make windows, make web).
TEST(Reproducible, NoBuildPathInWhatIsShipped) {
    std::vector<fs::path> trees = {unpacked(GAME_DEB, "path-check-game"), unpacked(GFX_DEV_DEB, "path-check-dev")};
    for (const fs::path& zip : {fs::path(WINDOWS_ZIP), fs::path(WEB_ZIP)}) {
        if (!fs::exists(zip)) continue;
        const fs::path dir = scene_test::fresh_directory("path-check-" + zip.stem().string());
        ASSERT_EQ(run_command("cd " + quoted(dir) + " && unzip -q " + quoted(zip)).status, 0) << zip;
        trees.push_back(dir);
    }
    for (const fs::path& tree : trees) {
        const auto found = run_command("grep -rlaF " + quoted(source_dir) + " " + quoted(tree));
        EXPECT_NE(found.status, 0) << "files naming " << source_dir << ":\n" << found.output;
    }
}

// One version: the CMake project's is CHANGELOG.md's newest release, and the
// Debian changelogs and the AppStream metainfo name it with the same date.
TEST(Release, OneVersionEverywhere) {
    const std::string changelog = read_file(source_dir / "CHANGELOG.md");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(changelog, m, std::regex(R"(\n## \[(\d+\.\d+\.\d+)\] - (\d{4})-(\d{2})-(\d{2}))")))
        << "CHANGELOG.md names no released version";
    EXPECT_EQ(m[1].str(), version) << "CHANGELOG.md's newest release is not the CMake project's version";
    const std::string date = m[2].str() + "-" + m[3].str() + "-" + m[4].str();

    for (const char* package : {"kelvorn-intro", "libkelvorn-gfx-dev"}) {
        const fs::path file = source_dir / "package/deb" / package / "changelog";
        const auto parsed = run_command("dpkg-parsechangelog -l " + quoted(file) + " -S Version && dpkg-parsechangelog -l " +
                                        quoted(file) + " -S Timestamp");
        ASSERT_EQ(parsed.status, 0) << parsed.output;
        const std::vector<std::string> values = lines(parsed.output);
        ASSERT_EQ(values.size(), 2u) << parsed.output;
        EXPECT_EQ(values[0], version) << file;
        EXPECT_EQ(trim(run_command("date -u -d @" + values[1] + " +%F").output), date) << file;
    }
    const std::string metainfo = read_file(source_dir / "package/org.example.kelvorn_intro.metainfo.xml");
    ASSERT_TRUE(std::regex_search(metainfo, m, std::regex(R"re(<release version="([^"]+)" date="([^"]+)")re")));
    EXPECT_EQ(m[1].str(), version);
    EXPECT_EQ(m[2].str(), date);
}

}  // namespace
