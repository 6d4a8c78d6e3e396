// Telling the person at the desktop why the program cannot go on.
#pragma once

#include <string_view>

namespace gfx {

// Shows `message` where the person who started the program sees it: a line
// on standard error, and where a program started from the desktop has no
// console (Windows), also a message box, which this call waits for the
// person to close. Without a desktop the message box is left out.
// Any thread; no screen needs to be open.
void report_failure(std::string_view message);

}  // namespace gfx
