#include "html/history_frame.h"

#include "base/sha256.h"
#include "consoletext/console_to_html.h"
#include "consoletext/readable_char.h"
#include "html/overview_page.h"
#include "html/sortable_tables.h"

namespace fragsum {

namespace {

// The rules these pages add to the overview's: tables that scroll inside a
// box of their own on a narrow screen, the kill matrix, the bar charts, the
// sortable heads.
constexpr std::string_view kOwnRules =
    ".scroll{overflow-x:auto;max-width:100%;margin:.3em 0 1em}"
    ".scroll table{width:auto;min-width:100%}"
    "th,td{white-space:nowrap}"
    "td.name{white-space:normal;min-width:6em}"
    ".matrix th,.matrix td{text-align:right;padding:.15em .35em}"
    ".matrix th[scope=row]{text-align:left;font-weight:normal;white-space:normal;min-width:6em}"
    ".matrix td.self{color:var(--dim)}"
    ".events th:first-child,.events td:first-child{text-align:left;white-space:normal}"
    ".chart{list-style:none;padding:0;margin:.3em 0 1em}"
    ".chart li{display:flex;flex-wrap:wrap;justify-content:space-between;margin:.35em 0}"
    ".chart svg{flex-basis:100%;width:100%;height:.6em;margin-top:.15em}"
    ".chart rect{fill:var(--bar)}.chart rect.back{fill:var(--line)}"
    ".winner{font-size:1.15em}"
    "nav{display:flex;flex-wrap:wrap;gap:.3em 1.2em}"
    ".awards li{margin:.2em 0}"
    "th[role=button]{cursor:pointer}"
    "th[aria-sort=descending]::after{content:\" \\2193\"}"
    "th[aria-sort=ascending]::after{content:\" \\2191\"}";

}  // namespace

void AppendReadableHtml(std::string& out, std::string_view text) {
  for (char c : text) {
    const char readable = ReadableConsoleChar(static_cast<unsigned char>(c));
    if (readable != 0) AppendHtmlChar(out, readable);
  }
}

const std::string& HistoryPageStyle() {
  static const std::string style = StandAloneStyleRules() + std::string(kOwnRules);
  return style;
}

const std::string& HistoryPagePolicy() {
  static const std::string policy =
      "default-src 'none'; style-src '" + Sha256Source(HistoryPageStyle()) + "'; script-src '" +
      Sha256Source(SortableTablesScript()) + "'; base-uri 'none'; form-action 'none'";
  return policy;
}

void WriteHistoryPageStart(TextWriter& page, std::string_view title) {
  page.WriteLine("<!DOCTYPE html>");
  page.WriteLine("<html lang=\"en\">");
  page.WriteLine("<head>");
  page.WriteLine("<meta charset=\"utf-8\">");
  page.WriteLine("<meta http-equiv=\"Content-Security-Policy\" content=\"" + HistoryPagePolicy() +
                 "\">");
  page.WriteLine("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  std::string line = "<title>";
  line += title;
  line += "</title>";
  page.WriteLine(line);
  // The sheet and the script stand on one line each: the digests are of
  // their text exactly, which no line end of the file then touches.
  page.WriteLine("<style>" + HistoryPageStyle() + "</style>");
  page.WriteLine("</head>");
  page.WriteLine("<body>");
}

void WriteHistoryPageEnd(TextWriter& page) {
  page.WriteLine("<script>" + std::string(SortableTablesScript()) + "</script>");
  page.WriteLine("</body>");
  page.WriteLine("</html>");
}

}  // namespace fragsum
