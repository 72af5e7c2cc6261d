// The file names of the pages of the html folder that other pages link, and
// how a file name goes into a link.
#pragma once

#include <string>
#include <string_view>

namespace fragsum {

// The overview page's name for the page file prefix: "<prefix>index.htm".
std::string OverviewPageName(std::string_view prefix);

// The summary of level `page`: "<prefix><n>s.htm".
std::string LevelSummaryName(std::string_view prefix, int page);

// Appends a file name of the html folder as a link target: letters, digits,
// ".", "-" and "_" as they are, every other byte as %XX, so that a page
// prefix made from any log name leads to its file and stays inside the
// attribute.
void AppendLinkTarget(std::string& out, std::string_view file_name);

}  // namespace fragsum
