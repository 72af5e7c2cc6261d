// The markup check of a written page: every "<" starts one of the tags the
// pages are made of and every "&" one of the entities, so log text never adds
// markup of its own; optionally every link to another page leads to a file
// that exists. Used by the golden tests and by the whole-run fuzz targets.
#pragma once

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace fragsum {

// Tags the pages are made of; log text must never add another.
inline constexpr const char* kPageTagStarts[] = {
    "!DOCTYPE HTML PUBLIC ", "HTML>", "/HTML>", "TITLE>", "/TITLE>", "META NAME=", "/HEAD>",
    "BODY", "/BODY>", "H1 ALIGN=CENTER>", "/H1>", "H2>", "H2 ALIGN=CENTER>", "/H2>", "H3>",
    "/H3>", "H4>", "/H4>", "FONT SIZE=", "FONT COLOR=#", "/FONT>", "CENTER>", "/CENTER>", "DT>",
    "/DT>", "A HREF=", "A NAME=", "/A>", "HR WIDTH=100%>", "PRE>", "/PRE>", "P>", "/P>",
    "TABLE BORDER=", "/TABLE>", "TR>", "/TR>", "TD>", "TD ALIGN=CENTER WIDTH=", "/TD>", "TH>",
    "/TH>", "B>", "/B>", "SUP>", "/SUP>", "BR>"};
// Tags of the overview and of the ratings page in its own frame, which open
// with "<!DOCTYPE html>"; the names they show bring their glyph tags.
inline constexpr const char* kStandAloneTagStarts[] = {
    "!DOCTYPE html>", "html lang=\"en\">", "/html>", "head>", "/head>", "meta charset=\"utf-8\">",
    "meta name=\"viewport\"", "title>", "/title>", "style>", "/style>", "body>", "/body>", "h1>",
    "/h1>", "h2>", "/h2>", "p class=\"", "/p>", "b>", "/b>", "ul class=\"", "/ul>", "ol class=\"",
    "/ol>", "li>", "/li>", "nav>", "/nav>", "a href=\"", "/a>", "section class=\"", "/section>",
    "div class=\"bar\">", "/div>", "span style=\"width:", "/span>", "table>", "/table>",
    "thead>", "/thead>", "tbody>", "/tbody>", "tr>", "/tr>", "th>", "/th>", "td>", "/td>",
    "FONT COLOR=#", "/FONT>", "B>", "/B>", "div class=\"wide\">",
    "svg viewBox=\"0 0 100 1\" preserveAspectRatio=\"none\" aria-hidden=\"true\">", "/svg>",
    "rect width=\"", "/rect>",
    // The level summaries and the player pages.
    "meta http-equiv=\"Content-Security-Policy\" content=\"", "script>", "/script>",
    "h2 id=\"", "div class=\"scroll\">", "table class=\"", "th scope=\"", "td class=\"",
    "td data-v=\"", "span>", "/span>", "rect class=\"back\"",
    "svg viewBox=\"0 0 1000 10\" preserveAspectRatio=\"none\" aria-hidden=\"true\">"};
inline constexpr const char* kPageEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;"};
// The house glyph, which today's pages show for bytes 127 and 255.
inline constexpr const char* kStandAloneGlyph = "&#8962;";

// The faults of the page text `text`, one message each ("at byte N: ..."
// with the start of the offending markup); empty for a sound page. With
// `check_links`, a link "<A HREF=name>" to another page must name a file
// in `html_dir`.
inline std::vector<std::string> PageMarkupFaults(const std::string& text,
                                                 const std::filesystem::path& html_dir,
                                                 bool check_links) {
  std::vector<std::string> faults;
  const bool stand_alone = text.starts_with("<!DOCTYPE html>");
  auto is_tag = [&](std::string_view rest, const char* tag) {
    return !rest.empty() && rest[0] == tag[0] && rest.starts_with(tag);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      std::string_view rest(text.data() + i + 1, text.size() - i - 1);
      auto is_this = [&](const char* tag) { return is_tag(rest, tag); };
      bool known = stand_alone
                       ? std::any_of(std::begin(kStandAloneTagStarts), std::end(kStandAloneTagStarts), is_this)
                       : std::any_of(std::begin(kPageTagStarts), std::end(kPageTagStarts), is_this);
      if (!known) {
        faults.push_back("at byte " + std::to_string(i) + ": " + std::string(rest.substr(0, 30)));
      }
    } else if (text[i] == '&') {
      std::string_view rest(text.data() + i, text.size() - i);
      bool known = std::any_of(std::begin(kPageEntities), std::end(kPageEntities),
                               [&](const char* e) { return rest.starts_with(e); }) ||
                   (stand_alone && rest.starts_with(kStandAloneGlyph));
      if (!known) {
        faults.push_back("at byte " + std::to_string(i) + ": " + std::string(rest.substr(0, 10)));
      }
    }
  }
  if (!check_links) return faults;
  static const std::regex link(R"re(<A HREF=([^#>][^>]*)>|<a href="([^#"][^"]*)">)re");
  for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
    const std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
    if (!std::filesystem::exists(html_dir / target)) faults.push_back("links to " + target);
  }
  return faults;
}

}  // namespace fragsum
