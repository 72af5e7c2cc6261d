// The small script that sorts the tables of the summary and player pages:
// a click (or Enter) on a column head of a table of class "sortable" orders
// its body rows by that column, numbers as numbers (a cell's data-v
// attribute, when it has one, stands for its text), largest first, and a
// second click turns the order round. The page reads fully without it.
#pragma once

#include <string_view>

namespace fragsum {

// The script's text, on one line: it is held inline in the page, and the
// page's Content-Security-Policy names its digest.
std::string_view SortableTablesScript();

}  // namespace fragsum
