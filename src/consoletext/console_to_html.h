// The game's console character set to HTML text.
#pragma once

#include <string>
#include <string_view>

namespace fragsum {

// Appends the HTML form of `text` to `out`: one replacement per byte.
void AppendConsoleToHtml(std::string& out, std::string_view text);

std::string ConsoleToHtml(std::string_view text);

}  // namespace fragsum
