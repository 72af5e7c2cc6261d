#include "run/stale_spares.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace fragsum {

namespace {

constexpr size_t kMostPrefix = 5;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsLevelSpareName(std::string_view name) {
  for (std::string_view ending : {std::string_view(".json.new"), std::string_view(".htm.new"),
                                  std::string_view("s.new")}) {
    if (name.size() <= ending.size() || name.substr(name.size() - ending.size()) != ending) continue;
    const std::string_view stem = name.substr(0, name.size() - ending.size());
    // The number is the digits at the stem's end; the prefix before it.
    size_t digits = stem.size();
    while (digits > 0 && IsDigit(stem[digits - 1])) --digits;
    // A prefix that itself ends in digits leaves the number's start open:
    // any split with a prefix of at most five bytes and no leading zero fits.
    for (size_t start = digits; start < stem.size(); ++start) {
      if (start <= kMostPrefix && stem[start] != '0') return true;
    }
  }
  return false;
}

void RemoveStaleLevelSpares(const std::string& html_folder) {
  const int folder = ::open(html_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  const int listing = ::dup(folder);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    ::close(folder);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsLevelSpareName(entry->d_name)) continue;
    struct stat st;
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
  ::close(folder);
}

}  // namespace fragsum
