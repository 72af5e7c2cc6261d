// The spares of level files a killed run leaves in html/.
//
// A level's JSON file (and any other file of a level written whole beside
// its place and renamed in) is written as a spare, "<page name>.new", which
// the run removes on every way out but a kill. The next run that writes the
// same file removes the spare first; one for a level the next runs do not
// reach (a shorter log, another log name) would stay. So every run, once it
// holds the lock of its folders, removes them all.
#pragma once

#include <string>
#include <string_view>

namespace fragsum {

// Whether `name` is the name of a spare of a level file: at most five bytes
// of a page prefix, a level number (no leading zero), then ".json.new",
// ".htm.new" or "s.new" (a level summary page's).
bool IsLevelSpareName(std::string_view name);

// Removes the level spares in the folder `html_folder` (files and links,
// not followed; anything else there stays).
void RemoveStaleLevelSpares(const std::string& html_folder);

}  // namespace fragsum
