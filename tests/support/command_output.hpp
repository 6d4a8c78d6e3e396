// Reading what a command prints (test_support::run_command's output): its
// lines, a value without its line end, a Debian package's control field, and
// the lines of an archive's verbose listing.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.hpp"

namespace test_support {

// `p` as one word for /bin/sh, whatever it holds.
inline std::string quoted(const std::filesystem::path& p) {
    std::string q = "'";
    for (const char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    q += '\'';
    return q;
}

// `s` without the line ends and spaces at its end.
inline std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The lines of `text` that are not empty, without their line ends.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// The control field `name` of the package file `deb` (dpkg-deb -f), trimmed;
// "" when it has none.
inline std::string deb_field(const std::filesystem::path& deb, const std::string& name) {
    return trim(run_command("dpkg-deb -f " + quoted(deb) + " " + name).output);
}

// One line of a verbose tar listing (`tar -tv`, `dpkg-deb -c`): mode
// ("-rw-r--r--"), owner ("root/root"), size, date and time as printed, and
// the path as the archive holds it ("./usr/..." in a package).
struct ArchiveEntry {
    std::string mode, owner, size, date, time, path;
};

inline std::vector<ArchiveEntry> archive_entries(const std::string& listing) {
    std::vector<ArchiveEntry> entries;
    for (const std::string& line : lines(listing)) {
        std::istringstream words(line);
        ArchiveEntry e;
        words >> e.mode >> e.owner >> e.size >> e.date >> e.time >> e.path;
        entries.push_back(e);
    }
    return entries;
}

}  // namespace test_support
