// html/nights.htm and html/nights.json: every night of the history, newest
// first, with its figures, its three best and a link to its overview.
#pragma once

#include <string>
#include <vector>

#include "base/text_file.h"
#include "history/history_read.h"
#include "html/player_links.h"

namespace fragsum {

struct NightsInput {
  std::string run_date;  // "YYYY-MM-DD"
  bool ratings_page = false;
  const std::vector<Night>* nights = nullptr;  // newest first
  // The players with a page of their own: their names link it.
  const PlayerLinks* links = nullptr;
};

void WriteNightsPage(TextWriter& page, const NightsInput& input);
void WriteNightsData(TextWriter& out, const NightsInput& input);

}  // namespace fragsum
