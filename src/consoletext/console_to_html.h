// The game's console character set to HTML text.
#pragma once

#include <string>
#include <string_view>

#include "base/text_file.h"

namespace fragsum {

// Appends `c` to `out`, as its entity when HTML would read it as markup (the
// four characters & < > "); every other byte as it is.
void AppendHtmlChar(std::string& out, char c);

// Appends the HTML form of `text` to `out`: one replacement per byte.
void AppendConsoleToHtml(std::string& out, std::string_view text);

std::string ConsoleToHtml(std::string_view text);

// Writes the HTML form of `text` into `out`, formed in the writer's buffer a
// piece at a time: a long name or line never needs its HTML form (up to 34
// bytes a byte) whole in memory. The line form ends it with CR LF.
void WriteConsoleAsHtml(TextWriter& out, std::string_view text);
void WriteConsoleLineAsHtml(TextWriter& out, std::string_view text);

// The same forms for the pages of today's markup (HTML5, UTF-8), but for
// byte 127 and its orange copy 255: a control character in such a page, the
// byte is shown as the house glyph U+2302 (as "&#8962;"), as a DOS screen
// showed it.
void AppendConsoleToHtml5(std::string& out, std::string_view text);
void WriteConsoleAsHtml5(TextWriter& out, std::string_view text);

}  // namespace fragsum
