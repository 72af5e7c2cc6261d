// Which players have a page of their own, html/players/<id>.htm, the id
// being the player's number in the history (a name can hold any byte, so it
// never names a file). The pages made with the history link every such
// player's name to that page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/text_file.h"

namespace fragsum {

class PlayerLinks {
 public:
  void Add(std::string name, int64_t id) { ids_[std::move(name)] = id; }
  // The id of the page of the player `name`, or null when there is none.
  const int64_t* Find(std::string_view name) const {
    auto found = ids_.find(std::string(name));
    return found == ids_.end() ? nullptr : &found->second;
  }
  size_t size() const { return ids_.size(); }

 private:
  std::unordered_map<std::string, int64_t> ids_;
};

// "players/<id>.htm", the page's name in the html folder.
std::string PlayerPageName(int64_t id);

// Writes the HTML name of `name`, as a link to its player page when `links`
// has one; `to_html` leads from the page written to the html folder ("" or
// "../").
void WritePlayerName(TextWriter& page, const PlayerLinks* links, std::string_view name,
                     std::string_view to_html);

}  // namespace fragsum
