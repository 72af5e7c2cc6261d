// The game's console character set to HTML text.
#pragma once

#include <string>
#include <string_view>

#include "base/text_file.h"

namespace fragsum {

// Appends the HTML form of `text` to `out`: one replacement per byte.
void AppendConsoleToHtml(std::string& out, std::string_view text);

std::string ConsoleToHtml(std::string_view text);

// Writes the HTML form of `text` and CR LF into `out`, formed in the
// writer's buffer a piece at a time: a long line never needs its HTML form
// (up to 34 bytes a byte) whole in memory.
void WriteConsoleLineAsHtml(TextWriter& out, std::string_view text);

}  // namespace fragsum
