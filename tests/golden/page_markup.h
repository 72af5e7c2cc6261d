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
inline constexpr const char* kPageEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;"};

// The faults of the page text `text`, one message each ("at byte N: ..."
// with the start of the offending markup); empty for a sound page. With
// `check_links`, a link "<A HREF=name>" to another page must name a file
// in `html_dir`.
inline std::vector<std::string> PageMarkupFaults(const std::string& text,
                                                 const std::filesystem::path& html_dir,
                                                 bool check_links) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      std::string_view rest(text.data() + i + 1, text.size() - i - 1);
      bool known = std::any_of(std::begin(kPageTagStarts), std::end(kPageTagStarts),
                               [&](const char* tag) {
                                 return !rest.empty() && rest[0] == tag[0] && rest.starts_with(tag);
                               });
      if (!known) {
        faults.push_back("at byte " + std::to_string(i) + ": " + std::string(rest.substr(0, 30)));
      }
    } else if (text[i] == '&') {
      std::string_view rest(text.data() + i, text.size() - i);
      bool known = std::any_of(std::begin(kPageEntities), std::end(kPageEntities),
                               [&](const char* e) { return rest.starts_with(e); });
      if (!known) {
        faults.push_back("at byte " + std::to_string(i) + ": " + std::string(rest.substr(0, 10)));
      }
    }
  }
  if (!check_links) return faults;
  static const std::regex link(R"(<A HREF=([^#>][^>]*)>)");
  for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
    if (!std::filesystem::exists(html_dir / (*it)[1].str())) {
      faults.push_back("links to " + (*it)[1].str());
    }
  }
  return faults;
}

}  // namespace fragsum
