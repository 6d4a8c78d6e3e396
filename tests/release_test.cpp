// What a release gives: the graphics layer's Debian package as a programmer
// gets it (fields, files, lintian), the same bytes from the same build
// whenever and wherever it is packed (both packages, the zips, the web
// program's data identifier and the order of its pictures), no build path in
// anything shipped, one version everywhere the release names it, a source
// tarball that packs the same way from a tree outside any repository, and a
// release that refuses a tree differing from its commit.
#include <gtest/gtest.h>

#include <algorithm>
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

#include "tests/support/command_output.hpp"
#include "tests/support/program.hpp"
#include "tests/support/scene_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::deb_field;
using test_support::lines;
using test_support::quoted;
using test_support::run_command;
using test_support::trim;

const fs::path source_dir = SOURCE_DIR;
const std::string version = INTRO_VERSION;

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    for (const auto& c : cases) EXPECT_EQ(deb_field(deb, c.name), c.value) << c.name;
    // A program built against the layer needs the window-system libraries'
    // development files that its .pc file and CMake package ask for.
    std::set<std::string> depends;
    std::istringstream list(deb_field(deb, "Depends"));
    for (std::string entry; std::getline(list, entry, ',');) depends.insert(trim(entry.substr(entry.find_first_not_of(' '))));
    for (const char* needed : {"libsdl2-dev", "libx11-dev", "libxext-dev", "libxrandr-dev", "libxinerama-dev"}) {
        EXPECT_TRUE(depends.count(needed)) << "Depends lacks " << needed << ": " << deb_field(deb, "Depends");
    }
    for (const std::string& line : lines(deb_field(deb, "Description"))) EXPECT_LE(line.size(), 80u) << line;
}

// The headers, the static libraries, the pkg-config module, the CMake
// package, the copyright, the changelog, the examples and the API reference,
// every file owned by root and none executable.
TEST(DevPackage, HoldsTheInterfaceItsReferenceAndExamples) {
    const fs::path deb = GFX_DEV_DEB;
    const auto listing = run_command("dpkg-deb -c " + quoted(deb));
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::set<std::string> files;
    for (const test_support::ArchiveEntry& e : test_support::archive_entries(listing.output)) {
        EXPECT_EQ(e.owner, "root/root") << e.path;
        if (e.mode[0] != '-') continue;
        EXPECT_EQ(e.mode, "-rw-r--r--") << e.path;
        files.insert(e.path.substr(1));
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
// packed with.
std::string deb_epoch(const std::string& deb_bytes) {
    // "!<arch>\n", then the member's header: name (16), time stamp (12).
    if (deb_bytes.compare(0, 8, "!<arch>\n") != 0 || deb_bytes.size() < 8 + 16 + 12) return {};
    return trim(deb_bytes.substr(8 + 16, 12));
}

// The time stamp this tree's packages and zips carry now: the exported
// SOURCE_DATE_EPOCH, else the last commit's time.
std::string tree_epoch() {
    const auto r = run_command(quoted(source_dir / "tools/source-date-epoch.sh"));
    EXPECT_EQ(r.status, 0) << r.output;
    return trim(r.output);
}

// Both packages carry the tree's time stamp of now, even where the last
// commit changed none of their files (the build packs them again when the
// time stamp changes, so an older package is never shipped as it is); made
// again from the same build and time stamp, a second later, in another
// folder, with another umask, time zone and locale: the same bytes.
TEST(Reproducible, PackagesPackedAgainAreTheSame) {
    const struct {
        const char* deb;
        const char* components;
    } cases[] = {{GAME_DEB, "game"}, {GFX_DEV_DEB, "dev dev-doc"}};
    const std::string epoch = tree_epoch();
    for (const auto& c : cases) {
        const fs::path deb = c.deb;
        const std::string package = deb.filename().string().substr(0, deb.filename().string().find('_'));
        const fs::path out = scene_test::fresh_directory("repacked-" + package) / "another" / "folder";
        const std::string built = read_file(deb);
        EXPECT_EQ(deb_epoch(built), epoch) << deb << " was packed at another time stamp than the tree's";
        std::this_thread::sleep_for(1100ms);  // another second on the clock
        const auto r = run_command("umask 0002 && TZ=Pacific/Auckland LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=" + epoch + " " +
                                   quoted(source_dir / "package/make-deb.sh") + " " + quoted(BUILD_DIR) + " " +
                                   quoted(out) + " " + quoted(source_dir / "package/deb" / package) + " " + version +
                                   " " + c.components);
        ASSERT_EQ(r.status, 0) << r.output;
        const fs::path again = out / deb.filename();
        EXPECT_TRUE(read_file(again) == built)
            << package << " packed twice differs: diffoscope " << deb << " " << again;
    }
}

// The 64-bit ARM packages of the arm64 build (make test builds them on
// x86-64 machines; on an ARM machine the packages above are the ARM ones).
struct Arm64Package {
    fs::path deb, native;
    const char* components;
};

std::vector<Arm64Package> arm64_packages() {
#ifdef ARM64_GAME_DEB
    return {{ARM64_GAME_DEB, GAME_DEB, "game"}, {ARM64_GFX_DEV_DEB, GFX_DEV_DEB, "dev dev-doc"}};
#else
    return {};
#endif
}

// Any .deb in a folder.
bool holds_packages(const fs::path& dir) {
    std::error_code error;
    for (const auto& e : fs::directory_iterator(dir, error)) {
        if (e.path().extension() == ".deb") return true;
    }
    return false;
}

// Skips the test, saying why, where the arm64 build has made no packages;
// where it has made some, both must be there under their arm64 names.
#define REQUIRE_ARM64_PACKAGES()                                                                             \
    do {                                                                                                     \
        if (arm64_packages().empty()) GTEST_SKIP() << "no arm64 build beside this one (an ARM machine)";     \
        const fs::path dir = arm64_packages().front().deb.parent_path();                                     \
        if (!holds_packages(dir)) {                                                                          \
            GTEST_SKIP() << "no packages in " << dir << " (cmake --build --preset arm64 --target deb dev_deb)"; \
        }                                                                                                    \
        for (const Arm64Package& p : arm64_packages()) ASSERT_TRUE(fs::exists(p.deb)) << p.deb << " is not made"; \
    } while (false)

std::vector<std::string> depends_names(const fs::path& deb) {
    std::vector<std::string> names;
    std::istringstream list(deb_field(deb, "Depends"));
    for (std::string entry; std::getline(list, entry, ',');) {
        const auto start = entry.find_first_not_of(' ');
        names.push_back(entry.substr(start, entry.find_first_of(" (", start) - start));
    }
    return names;
}

// Each package for arm64, holding the native package's files (a path naming
// the native multiarch folder names the arm64 one instead), its programs and libraries AArch64 code with
// no symbols or debug information left, depending on the same packages as the
// native one (the least versions may differ: each architecture's symbols files
// have their own), each of them an arm64 package here, and lintian-clean.
TEST(Arm64Packages, AreTheNativeOnesForArm) {
    REQUIRE_ARM64_PACKAGES();
    const std::string native_triplet = trim(run_command("dpkg-architecture -q DEB_HOST_MULTIARCH").output);
    for (const Arm64Package& p : arm64_packages()) {
        SCOPED_TRACE(p.deb.filename().string());
        EXPECT_EQ(deb_field(p.deb, "Architecture"), "arm64");
        for (const char* field : {"Package", "Version", "Section", "Maintainer"}) {
            EXPECT_EQ(deb_field(p.deb, field), deb_field(p.native, field)) << field;
        }

        std::vector<std::string> files[2];
        for (int i = 0; i < 2; ++i) {
            const auto listing = run_command("dpkg-deb -c " + quoted(i == 0 ? p.deb : p.native));
            ASSERT_EQ(listing.status, 0) << listing.output;
            for (const test_support::ArchiveEntry& e : test_support::archive_entries(listing.output)) {
                std::string path = e.path;
                if (i == 1 && path.find(native_triplet) != std::string::npos) {
                    path.replace(path.find(native_triplet), native_triplet.size(), "aarch64-linux-gnu");
                }
                files[i].push_back(e.mode + " " + e.owner + " " + path);
            }
        }
        EXPECT_EQ(files[0], files[1]) << "the arm64 package holds other files than " << p.native;

        const fs::path root = unpacked(p.deb, "arm64-" + deb_field(p.deb, "Package"));
        int code = 0;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().filename().string();
            const bool archive = name.size() > 2 && name.compare(name.size() - 2, 2, ".a") == 0;
            if (!archive && read_file(e.path()).compare(0, 4, "\177ELF") != 0) continue;
            ++code;
            const auto header = run_command("readelf -h -S -W " + quoted(e.path()));
            ASSERT_EQ(header.status, 0) << header.output;
            EXPECT_NE(header.output.find("AArch64"), std::string::npos) << e.path() << " is not ARM code";
            EXPECT_EQ(header.output.find("X86-64"), std::string::npos) << e.path();
            EXPECT_EQ(header.output.find(".debug_info"), std::string::npos) << e.path() << " keeps debug information";
            if (!archive) {
                EXPECT_EQ(header.output.find(".symtab"), std::string::npos) << e.path() << " keeps symbols";
            }
        }
        EXPECT_GT(code, 0) << "no program or library in the package";

        const std::vector<std::string> depends = depends_names(p.deb);
        EXPECT_EQ(depends, depends_names(p.native));
        for (const std::string& package : depends) {
            const auto known = run_command("dpkg-query -W -f '${Architecture}' '" + package + ":arm64'");
            EXPECT_TRUE(known.status == 0 && (known.output == "arm64" || known.output == "all"))
                << package << " is not an arm64 package here: " << known.output;
        }

        const auto lintian = run_command("lintian --fail-on error --display-info " + quoted(p.deb));
        EXPECT_EQ(lintian.status, 0) << lintian.output;
    }
}

// Packed again from the arm64 build, as its build packs them (that
// processor's strip and pkg-config modules), with the time stamp they carry
// (that build may be of an older commit; it packs again at the tree's as the
// native build does), somewhere else a second later: the same bytes.
TEST(Arm64Packages, PackedAgainAreTheSame) {
    REQUIRE_ARM64_PACKAGES();
    for (const Arm64Package& p : arm64_packages()) {
        const std::string package = deb_field(p.deb, "Package");
        const fs::path out = scene_test::fresh_directory("arm64-repacked-" + package) / "another";
        const std::string built = read_file(p.deb);
        const std::string epoch = deb_epoch(built);
        ASSERT_FALSE(epoch.empty()) << p.deb << " is not a Debian package";
        std::this_thread::sleep_for(1100ms);
        const auto r = run_command(
            "umask 0002 && TZ=Asia/Tokyo SOURCE_DATE_EPOCH=" + epoch +
            " DEB_ARCH=arm64 STRIP=aarch64-linux-gnu-strip PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:"
            "/usr/share/pkgconfig " +
            quoted(source_dir / "package/make-deb.sh") + " " + quoted(p.deb.parent_path().parent_path()) + " " +
            quoted(out) + " " + quoted(source_dir / "package/deb" / package) + " " + version + " " + p.components);
        ASSERT_EQ(r.status, 0) << r.output;
        const fs::path again = out / p.deb.filename();
        EXPECT_TRUE(read_file(again) == built) << package << " packed twice differs: diffoscope " << p.deb << " " << again;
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

// Installed-Size as dpkg-gencontrol reckons it from the unpacked files (their
// sizes, not the blocks they take on this file system), for both packages.
TEST(DebianPackages, InstalledSizeIsReckonedFromTheFiles) {
    for (const fs::path& deb : {fs::path(GAME_DEB), fs::path(GFX_DEV_DEB)}) {
        const std::string package = deb_field(deb, "Package");
        const fs::path dir = scene_test::fresh_directory("installed-size-" + package);
        const fs::path root = dir / "debian" / package;
        fs::create_directories(root);
        ASSERT_EQ(run_command("dpkg-deb -x " + quoted(deb) + " " + quoted(root)).status, 0);
        fs::create_directories(root / "DEBIAN");
        std::ofstream(dir / "debian/control") << "Source: " << package << "\n\nPackage: " << package
                                              << "\nArchitecture: any\nDescription: size\n";
        fs::copy_file(source_dir / "package/deb" / package / "changelog", dir / "debian/changelog");
        const auto r = run_command("cd " + quoted(dir) + " && dpkg-gencontrol -p" + package + " -P" +
                                   quoted(root) + " -O 2>/dev/null | sed -n 's/^Installed-Size: //p'");
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_FALSE(trim(r.output).empty()) << "dpkg-gencontrol gave no Installed-Size";
        EXPECT_EQ(deb_field(deb, "Installed-Size"), trim(r.output)) << package;
    }
}

// The browser build packs the pictures into intro.data in the order of their
// names, whatever order the file system lists data/ in: intro.js names them
// sorted, each right after the one before, and intro.data.gz holds their
// bytes in that order. Where this tree has built the web zip (make web).
TEST(Reproducible, WebDataHoldsThePicturesInNameOrder) {
    const fs::path zip = WEB_ZIP;
    if (!fs::exists(zip)) GTEST_SKIP() << zip << " is not built (make web)";
    const std::string folder = zip.stem().string();
    const auto js = run_command("unzip -p " + quoted(zip) + " " + folder + "/intro.js");
    ASSERT_EQ(js.status, 0) << "no intro.js in " << zip;
    std::vector<std::string> packed;
    std::size_t offset = 0;
    const std::regex entry(R"re("filename":\s*"/([^"]+)",\s*"start":\s*(\d+),\s*"end":\s*(\d+))re");
    for (auto it = std::sregex_iterator(js.output.begin(), js.output.end(), entry); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::stoul((*it)[2]), offset) << (*it)[1] << " does not follow the file before it";
        offset = std::stoul((*it)[3]);
        packed.push_back((*it)[1]);
    }
    std::vector<std::string> pictures;
    for (const auto& e : fs::directory_iterator(source_dir / "data")) {
        if (e.path().extension() == ".bmp") pictures.push_back(e.path().filename().string());
    }
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(packed, pictures);
    std::string expected;
    for (const std::string& name : pictures) expected += read_file(source_dir / "data" / name);
    const auto data = run_command("unzip -p " + quoted(zip) + " " + folder + "/intro.data.gz | gzip -dc");
    ASSERT_EQ(data.status, 0);
    EXPECT_TRUE(data.output == expected) << "intro.data does not hold data/'s pictures in name order";
}

bool own_checkout() { return run_command(quoted(source_dir / "tools/source-date-epoch.sh") + " --checkout").status == 0; }

std::string commit_epoch() { return trim(run_command("git -C " + quoted(source_dir) + " log -1 --format=%ct").output); }

// The source tarball of the last commit, made once for the tests below.
fs::path source_tarball() {
    static const fs::path tarball = [] {
        const auto r = run_command(quoted(source_dir / "tools/make-source-tarball.sh") + " " +
                                   quoted(scene_test::fresh_directory("source-tarball")));
        EXPECT_EQ(r.status, 0) << r.output;
        return fs::path(trim(r.output));
    }();
    return tarball;
}

// The tarball holds exactly the commit's files under one folder named with
// the version, every member at the commit's time and owned by root, and is
// the same bytes when made again later, elsewhere, with another umask and
// time zone.
TEST(SourceTarball, IsTheCommitTheSameWayTwice) {
    if (!own_checkout()) GTEST_SKIP() << source_dir << " is not a git checkout of its own: no tarball is made from it";
    const fs::path tarball = source_tarball();
    ASSERT_EQ(tarball.filename(), "kelvorn-intro-" + version + ".tar.gz");
    std::this_thread::sleep_for(1100ms);
    const fs::path elsewhere = scene_test::fresh_directory("source-tarball-again") / "another" / "folder";
    const auto again = run_command("umask 0002 && TZ=Pacific/Auckland LC_ALL=C.UTF-8 " +
                                   quoted(source_dir / "tools/make-source-tarball.sh") + " " + quoted(elsewhere));
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(read_file(tarball) == read_file(elsewhere / tarball.filename()))
        << "diffoscope " << tarball << " " << elsewhere / tarball.filename();

    const std::string prefix = "kelvorn-intro-" + version + "/";
    const std::string stamp = trim(run_command("date -u -d @" + commit_epoch() + " '+%F %T'").output);
    const auto listing = run_command("TZ=UTC tar --full-time -tvzf " + quoted(tarball));
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::set<std::string> files;
    for (const test_support::ArchiveEntry& e : test_support::archive_entries(listing.output)) {
        EXPECT_EQ(e.owner, "root/root") << e.path;
        EXPECT_EQ(e.date + " " + e.time, stamp) << e.path;
        ASSERT_EQ(e.path.rfind(prefix, 0), 0u) << e.path << " lies outside " << prefix;
        EXPECT_TRUE(e.mode == "drwxr-xr-x" || e.mode == "-rw-r--r--" || e.mode == "-rwxr-xr-x") << e.mode << " " << e.path;
        if (e.mode[0] == '-') files.insert(e.path.substr(prefix.size()));
    }
    std::set<std::string> committed;
    for (const std::string& file : lines(run_command("git -C " + quoted(source_dir) + " ls-tree -r --name-only HEAD").output)) {
        committed.insert(file);
    }
    EXPECT_EQ(files, committed);
}

// Stand-ins for cmake and lintian that only write how they were called, and
// the SOURCE_DATE_EPOCH they saw, to LOG: make-release.sh runs through
// without its long build (make check-reproducible runs the real one).
fs::path logging_tools(const fs::path& dir, const fs::path& log) {
    fs::create_directories(dir);
    for (const char* tool : {"cmake", "lintian"}) {
        std::ofstream(dir / tool) << "#!/bin/sh\necho \"$(basename \"$0\") SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-} $*\" >>"
                                  << quoted(log) << "\n";
        fs::permissions(dir / tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    return dir;
}

// From the source tarball unpacked outside any repository, and inside
// another one (a distribution's packaging repository, whose commits are not
// this tree's): without SOURCE_DATE_EPOCH each step that stamps files says so
// in one line and writes nothing; with it, the same package as this build's,
// and make-release.sh goes on to build (in folders of its own, configured
// afresh) with that time stamp.
TEST(SourceTarball, BuildsOutsideItsRepositoryWithATimeStampGiven) {
    if (!own_checkout()) GTEST_SKIP() << source_dir << " is not a git checkout of its own: no tarball is made from it";
    const fs::path tarball = source_tarball();
    const std::string folder = "kelvorn-intro-" + version;
    const fs::path outside = scene_test::fresh_directory("tarball-outside");
    const fs::path packaging = scene_test::fresh_directory("tarball-packaging");
    ASSERT_NE(run_command("git -C " + quoted(outside) + " rev-parse --show-toplevel").status, 0)
        << outside << " lies inside a git repository";
    const auto init = run_command("cd " + quoted(packaging) +
                                  " && git init -q && GIT_COMMITTER_DATE='@1000000000 +0000' git -c user.name=packager"
                                  " -c user.email=packager@example.org commit -q --allow-empty -m packaging");
    ASSERT_EQ(init.status, 0) << init.output;
    fs::create_directories(packaging / "upstream");
    for (const fs::path& dir : {outside, packaging / "upstream"}) {
        ASSERT_EQ(run_command("tar -xzf " + quoted(tarball) + " -C " + quoted(dir)).status, 0);
    }
    const std::string epoch = tree_epoch();
    const fs::path game_control = "package/deb/kelvorn-intro";

    for (const fs::path& tree : {outside / folder, packaging / "upstream" / folder}) {
        const fs::path out = scene_test::fresh_directory("tarball-out");
        fs::create_directories(out / "folder");
        std::ofstream(out / "folder/file.txt") << "text";
        const struct {
            const char* step;
            std::string command;
            fs::path written;
        } cases[] = {
            {"source-date-epoch.sh", quoted(tree / "tools/source-date-epoch.sh"), {}},
            {"pack-zip.sh", quoted(tree / "tools/pack-zip.sh") + " " + quoted(out / "file.zip") + " " + quoted(out / "folder"),
             out / "file.zip"},
            {"make-deb.sh", quoted(tree / "package/make-deb.sh") + " " + quoted(BUILD_DIR) + " " + quoted(out / "deb") + " " +
                                quoted(tree / game_control) + " " + version + " game",
             out / "deb" / fs::path(GAME_DEB).filename()},
            {"make-release.sh", quoted(tree / "tools/make-release.sh"), tree / "dist"},
        };
        for (const auto& c : cases) {
            const auto r = run_command("env -u SOURCE_DATE_EPOCH " + c.command);
            EXPECT_NE(r.status, 0) << c.step << " in " << tree << ":\n" << r.output;
            EXPECT_EQ(lines(r.output).size(), 1u) << c.step << " in " << tree << ":\n" << r.output;
            EXPECT_NE(r.output.find("SOURCE_DATE_EPOCH is not set"), std::string::npos) << c.step << ":\n" << r.output;
            if (!c.written.empty()) {
                EXPECT_FALSE(fs::exists(c.written)) << c.step << " wrote " << c.written;
            }
        }
        EXPECT_FALSE(fs::exists(tree / "build")) << "make-release.sh built without a time stamp in " << tree;
    }

    // With SOURCE_DATE_EPOCH: the game's package packed by the tarball's
    // make-deb.sh from this build is this build's package.
    const fs::path tree = outside / folder;
    const fs::path out = scene_test::fresh_directory("tarball-deb");
    const auto deb = run_command("SOURCE_DATE_EPOCH=" + epoch + " " + quoted(tree / "package/make-deb.sh") + " " +
                                 quoted(BUILD_DIR) + " " + quoted(out) + " " + quoted(tree / game_control) + " " +
                                 version + " game");
    ASSERT_EQ(deb.status, 0) << deb.output;
    EXPECT_TRUE(read_file(out / fs::path(GAME_DEB).filename()) == read_file(GAME_DEB))
        << "diffoscope " << out / fs::path(GAME_DEB).filename() << " " << GAME_DEB;

    const fs::path log = out / "tools.log";
    const fs::path tools = logging_tools(out / "bin", log);
    const auto release = run_command("cd " + quoted(tree) + " && PATH=" + quoted(tools) +
                                     ":\"$PATH\" SOURCE_DATE_EPOCH=1234567890 tools/make-release.sh");
    ASSERT_EQ(release.status, 0) << release.output;
    EXPECT_NE(release.output.find("no source tarball"), std::string::npos) << release.output;
    const std::string calls = read_file(log);
    std::vector<std::string> presets = {"release", "windows", "web"};
    if (trim(run_command("uname -m").output) == "x86_64") presets.push_back("arm64");
    for (const std::string& preset : presets) {
        EXPECT_NE(calls.find("cmake SOURCE_DATE_EPOCH=1234567890 --preset " + preset +
                             " -B build/release-dist/" + preset + " --fresh"),
                  std::string::npos)
            << calls;
        EXPECT_NE(calls.find("cmake SOURCE_DATE_EPOCH=1234567890 --build build/release-dist/" + preset),
                  std::string::npos)
            << calls;
    }
}

// make-release.sh in a clone of this tree: it refuses files that a release
// ships when they are changed or not tracked (dist/ would not be the
// commit's), naming them and the way to build anyway, before it builds or
// removes anything; builds with ALLOW_DIRTY=1, or where only files that are
// not shipped (tests) differ; and keeps an exported SOURCE_DATE_EPOCH.
TEST(Release, RefusesATreeThatDiffersFromItsCommit) {
    if (!own_checkout()) GTEST_SKIP() << source_dir << " is not a git checkout of its own";
    const fs::path base = scene_test::fresh_directory("release-clone");
    const fs::path clone = base / "clone";
    const auto made = run_command("git clone -q --no-checkout " + quoted(source_dir) + " " + quoted(clone) + " && git -C " +
                                  quoted(clone) + " -c advice.detachedHead=false checkout -q " +
                                  trim(run_command("git -C " + quoted(source_dir) + " rev-parse HEAD").output));
    ASSERT_EQ(made.status, 0) << made.output;
    const fs::path log = base / "tools.log";
    const fs::path tools = logging_tools(base / "bin", log);
    const std::string commit_time = commit_epoch();
    const struct {
        const char* name;
        std::string change;
        std::string environment;
        const char* named;  // the file a refusal names; null: it builds
        std::string epoch;
    } cases[] = {
        {"the commit", "true", "", nullptr, commit_time},
        {"an exported time stamp", "true", "SOURCE_DATE_EPOCH=1234567890", nullptr, "1234567890"},
        {"an untracked picture", "cp data/glw.bmp data/extra.bmp", "", "data/extra.bmp", ""},
        {"a changed source", "echo '// changed' >>intro/main.cpp", "", "intro/main.cpp", ""},
        {"a staged package file", "echo x >>package/kelvorn-intro.6 && git add package/kelvorn-intro.6", "",
         "package/kelvorn-intro.6", ""},
        {"an untracked picture, allowed", "cp data/glw.bmp data/extra.bmp", "ALLOW_DIRTY=1", nullptr, commit_time},
        {"an untracked test file", "echo x >tests/scratch.txt", "", nullptr, commit_time},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        const auto reset = run_command("cd " + quoted(clone) + " && git reset -q --hard && git clean -qfdx && mkdir dist && " +
                                       c.change);
        ASSERT_EQ(reset.status, 0) << reset.output;
        const auto r = run_command("cd " + quoted(clone) + " && env -u SOURCE_DATE_EPOCH -u ALLOW_DIRTY PATH=" + quoted(tools) +
                                   ":\"$PATH\" " + c.environment + " tools/make-release.sh");
        if (c.named != nullptr) {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("refusing"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(c.named), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("ALLOW_DIRTY=1"), std::string::npos) << r.output;
            EXPECT_FALSE(fs::exists(log)) << "it went on to build";
            EXPECT_TRUE(fs::exists(clone / "dist")) << "it removed dist/ before refusing";
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(read_file(log).find("cmake SOURCE_DATE_EPOCH=" + c.epoch + " --preset release"), std::string::npos)
            << read_file(log);
        const std::string sums = read_file(clone / "dist/SHA256SUMS");
        EXPECT_NE(sums.find("  kelvorn-intro-" + version + ".tar.gz\n"), std::string::npos) << sums;
    }
}

}  // namespace
