/*
 * Prints the message to stderr, its length bounding the possibly unterminated view.
 */
#include "gfx/report.hpp"

#include <cstdio>

namespace gfx {

void report_failure(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace gfx
