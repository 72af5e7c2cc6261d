// The frame of the pages made with the history (the level summaries and the
// player pages): the overview's style sheet with a few rules of their own,
// the sortable tables script, and a Content-Security-Policy that lets the
// page use nothing but that style sheet and that script, named by their
// digests, so that nothing from elsewhere is loaded and no markup that
// found its way into a page could run or restyle it.
#pragma once

#include <string>
#include <string_view>

#include "base/text_file.h"

namespace fragsum {

// The style sheet of these pages, on one line.
const std::string& HistoryPageStyle();

// The Content-Security-Policy these pages state.
const std::string& HistoryPagePolicy();

// Up to and including "<body>", with `title` (HTML text) as the title.
void WriteHistoryPageStart(TextWriter& page, std::string_view title);

// The script and the end of the page.
void WriteHistoryPageEnd(TextWriter& page);

// Appends console text in its readable form for a title or an attribute:
// the glyphs as the characters they look like, control bytes dropped,
// HTML's characters as entities.
void AppendReadableHtml(std::string& out, std::string_view text);

}  // namespace fragsum
