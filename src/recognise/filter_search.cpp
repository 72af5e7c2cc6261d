#include "recognise/filter_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "base/text_ops.h"

namespace fragsum {

namespace {

constexpr int kListCount = 4;
// The largest transition table built: 64 MB.
constexpr size_t kMaxTableEntries = size_t{1} << 24;

int ListIndex(FilterList list) { return static_cast<int>(list); }

constexpr int kFixedTextCount = 2;
constexpr std::string_view kFixedTexts[kFixedTextCount] = {" entered the game",
                                                           "Client ping times:"};
// Marks a walk table entry whose state ends a text.
constexpr uint32_t kEnds = uint32_t{1} << 31;

// The text an entry of a list is found by (for a death filter, its before
// text).
const std::string& MainText(const Configuration& config, FilterList list, size_t i) {
  switch (list) {
    case FilterList::kSuicide:
      return config.SuicideFilter[i].text;
    case FilterList::kDeath:
      return config.DeathFilter[i].before;
    case FilterList::kSpecial:
      return config.SpecialFilter[i].text;
    case FilterList::kShowline:
      break;
  }
  return config.ShowlineFilter[i];
}

size_t ListSize(const Configuration& config, FilterList list) {
  switch (list) {
    case FilterList::kSuicide:
      return config.SuicideFilter.size();
    case FilterList::kDeath:
      return config.DeathFilter.size();
    case FilterList::kSpecial:
      return config.SpecialFilter.size();
    case FilterList::kShowline:
      break;
  }
  return config.ShowlineFilter.size();
}

constexpr FilterList kLists[kListCount] = {FilterList::kSuicide, FilterList::kDeath,
                                           FilterList::kSpecial, FilterList::kShowline};

}  // namespace

// An Aho-Corasick automaton over every distinct non-empty filter text and the
// fixed texts, with the transitions of all states laid out as one dense table
// over byte classes (bytes that occur in no text share class 0). A scan of a
// line walks it once and records, for every text that occurs, the position of
// its first occurrence; a text's state is marked when it is first reached, so
// each text is recorded once and the walk along the output links stops at the
// first marked state.
//
// The walk is the hot loop of the whole run, so each step is one load: a
// table entry holds the row offset of the next state (state times the number
// of classes) rather than its number, and its top bit tells whether that
// state or one on its fail chain ends a text.
struct FilterSearch::Impl {
  // Automaton.
  int classes = 1;
  std::array<uint8_t, 256> byte_class{};
  std::vector<uint32_t> next;   // state * classes + class -> state (while built)
  std::vector<uint32_t> walk;   // row offset + class -> row offset of the next state | kEnds
  std::vector<int32_t> output;  // nearest state on the fail chain (itself included) ending a text
  std::vector<uint32_t> fail;   // fail link of every state
  std::vector<uint32_t> depth;  // length of the text a state spells
  std::vector<uint32_t> text_state;  // text number -> its final state
  std::vector<int32_t> state_text;   // state -> the text number ending there, -1 for none

  // Per list: for each text number, the entries whose main text it is
  // (use_begin[t] .. use_begin[t + 1] in uses), and the entries with an empty
  // main text, which are found at position 1 of every non-empty line.
  struct ListUses {
    std::vector<uint32_t> use_begin;
    std::vector<int> uses;
    std::vector<int> empty_entries;
  };
  ListUses lists[kListCount];
  // Death filters: the text number of each after text, -1 for none.
  std::vector<int32_t> after_text;
  // The text number of each fixed text.
  int32_t fixed_text[kFixedTextCount] = {};
  size_t sizes[kListCount] = {0, 0, 0, 0};

  // Every search has a number of its own, so that a thread's scan state
  // never belongs to another search made at the same address.
  uint64_t id = 0;
  size_t states = 0;

  // The last scan of one thread, kept for the next recogniser of the same
  // line. A state's first position counts only while its mark equals the
  // current scan number. Each thread that reads the log has its own.
  struct ScanState {
    uint64_t owner = 0;
    std::string scanned_line;
    bool scanned = false;
    uint32_t scan_number = 0;
    std::vector<uint32_t> mark;
    std::vector<size_t> first_position;
    std::vector<uint32_t> found_states;
  };

  ScanState& Scratch() const {
    thread_local ScanState state;
    if (state.owner != id) {
      state.owner = id;
      state.scanned = false;
      state.scan_number = 0;
      state.mark.assign(states, 0);
      state.first_position.assign(states, 0);
    }
    return state;
  }
  const ScanState& Scan(std::string_view line) const;
  size_t PositionOfText(const ScanState& st, int32_t text) const {
    uint32_t s = text_state[text];
    return st.mark[s] == st.scan_number ? st.first_position[s] : 0;
  }
};

const FilterSearch::Impl::ScanState& FilterSearch::Impl::Scan(std::string_view line) const {
  ScanState& st = Scratch();
  if (st.scanned && line == st.scanned_line) return st;
  st.scanned_line.assign(line);
  st.scanned = true;
  if (++st.scan_number == 0) {
    std::fill(st.mark.begin(), st.mark.end(), 0);
    st.scan_number = 1;
  }
  std::vector<uint32_t>& mark = st.mark;
  std::vector<size_t>& first_position = st.first_position;
  std::vector<uint32_t>& found_states = st.found_states;
  const uint32_t scan_number = st.scan_number;
  found_states.clear();
  const uint32_t* table = walk.data();
  const uint8_t* classes_of = byte_class.data();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const size_t size = line.size();
  uint32_t row = 0;
  for (size_t i = 0; i < size; ++i) {
    row = table[(row & ~kEnds) + classes_of[bytes[i]]];
    if ((row & kEnds) == 0) [[likely]] {
      continue;
    }
    const uint32_t state = (row & ~kEnds) / static_cast<uint32_t>(classes);
    for (int32_t n = output[state]; n >= 0 && mark[n] != scan_number; n = output[fail[n]]) {
      mark[n] = scan_number;
      first_position[n] = i + 2 - depth[n];
      found_states.push_back(static_cast<uint32_t>(n));
    }
  }
  return st;
}

FilterSearch::FilterSearch(const Configuration& config) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;

  // Text numbers for the distinct non-empty texts.
  std::map<std::string, int32_t> text_numbers;
  auto number_of = [&text_numbers](const std::string& text) {
    auto [it, added] = text_numbers.emplace(text, static_cast<int32_t>(text_numbers.size()));
    return it->second;
  };
  std::vector<std::vector<int32_t>> main_text(kListCount);
  for (FilterList list : kLists) {
    int l = ListIndex(list);
    m.sizes[l] = ListSize(config, list);
    for (size_t i = 0; i < m.sizes[l]; ++i) {
      const std::string& text = MainText(config, list, i);
      main_text[l].push_back(text.empty() ? -1 : number_of(text));
    }
  }
  for (const DeathFilterEntry& entry : config.DeathFilter) {
    m.after_text.push_back(entry.after.empty() ? -1 : number_of(entry.after));
  }
  for (int f = 0; f < kFixedTextCount; ++f) {
    m.fixed_text[f] = number_of(std::string(kFixedTexts[f]));
  }
  const size_t text_count = text_numbers.size();

  for (int l = 0; l < kListCount; ++l) {
    Impl::ListUses& uses = m.lists[l];
    std::vector<std::vector<int>> by_text(text_count);
    for (size_t i = 0; i < main_text[l].size(); ++i) {
      if (main_text[l][i] < 0) {
        uses.empty_entries.push_back(static_cast<int>(i));
      } else {
        by_text[main_text[l][i]].push_back(static_cast<int>(i));
      }
    }
    uses.use_begin.push_back(0);
    for (const std::vector<int>& entries : by_text) {
      uses.uses.insert(uses.uses.end(), entries.begin(), entries.end());
      uses.use_begin.push_back(static_cast<uint32_t>(uses.uses.size()));
    }
  }

  // Byte classes.
  std::array<bool, 256> used{};
  for (const auto& [text, number] : text_numbers) {
    for (char c : text) used[static_cast<unsigned char>(c)] = true;
  }
  for (int b = 0; b < 256; ++b) {
    if (used[b]) m.byte_class[b] = static_cast<uint8_t>(m.classes++);
  }
  const size_t width = static_cast<size_t>(m.classes);

  // The trie, with 0 in `next` meaning "no child" while it is built (the
  // root is never anyone's child).
  m.next.assign(width, 0);
  m.depth.push_back(0);
  std::vector<int32_t>& ends = m.state_text;
  ends.assign(1, -1);
  m.text_state.assign(text_count, 0);
  for (const auto& [text, number] : text_numbers) {
    uint32_t s = 0;
    for (char c : text) {
      size_t slot = s * width + m.byte_class[static_cast<unsigned char>(c)];
      if (m.next[slot] == 0) {
        uint32_t child = static_cast<uint32_t>(m.depth.size());
        m.next[slot] = child;
        m.depth.push_back(m.depth[s] + 1);
        ends.push_back(-1);
        m.next.resize(m.next.size() + width, 0);
      }
      s = m.next[slot];
    }
    ends[s] = number;
    m.text_state[number] = s;
  }

  // Fail links and the full transition table, breadth first.
  const size_t states = m.depth.size();
  m.fail.assign(states, 0);
  m.output.assign(states, -1);
  std::vector<uint32_t> queue;
  queue.reserve(states);
  for (size_t c = 0; c < width; ++c) {
    uint32_t child = m.next[c];
    if (child != 0) queue.push_back(child);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t s = queue[head];
    m.output[s] = ends[s] >= 0 ? static_cast<int32_t>(s) : m.output[m.fail[s]];
    for (size_t c = 0; c < width; ++c) {
      uint32_t& slot = m.next[s * width + c];
      uint32_t fallback = m.next[m.fail[s] * width + c];
      if (slot != 0) {
        m.fail[slot] = fallback;
        queue.push_back(slot);
      } else {
        slot = fallback;
      }
    }
  }
  m.walk.resize(m.next.size());
  for (size_t slot = 0; slot < m.next.size(); ++slot) {
    const uint32_t to = m.next[slot];
    m.walk[slot] = to * static_cast<uint32_t>(width) | (m.output[to] >= 0 ? kEnds : 0);
  }
  m.next.clear();
  m.next.shrink_to_fit();
  static std::atomic<uint64_t> searches_made{0};
  m.id = ++searches_made;
  m.states = states;
}

FilterSearch::~FilterSearch() = default;

bool FilterSearch::Fits(const Configuration& config) const {
  for (FilterList list : kLists) {
    if (impl_->sizes[ListIndex(list)] != ListSize(config, list)) return false;
  }
  return true;
}

void FilterSearch::FindHits(std::string_view line, FilterList list,
                            std::vector<FilterHit>& hits) const {
  hits.clear();
  // Nothing, not even an empty text, is found in an empty line.
  if (line.empty()) return;
  const Impl& m = *impl_;
  const Impl::ListUses& uses = m.lists[ListIndex(list)];
  if (uses.uses.empty() && uses.empty_entries.empty()) return;
  const Impl::ScanState& st = m.Scan(line);
  for (uint32_t s : st.found_states) {
    int32_t text = m.state_text[s];
    size_t position = st.first_position[s];
    for (uint32_t u = uses.use_begin[text]; u < uses.use_begin[text + 1]; ++u) {
      hits.push_back({uses.uses[u], position, 0});
    }
  }
  for (int entry : uses.empty_entries) hits.push_back({entry, 1, 0});
  std::sort(hits.begin(), hits.end(),
            [](const FilterHit& a, const FilterHit& b) { return a.entry < b.entry; });
  if (list == FilterList::kDeath) {
    for (FilterHit& hit : hits) {
      int32_t after = m.after_text[hit.entry];
      if (after >= 0) hit.after_position = m.PositionOfText(st, after);
    }
  }
}

size_t FilterSearch::FindText(std::string_view line, FixedText text) const {
  if (line.empty()) return 0;
  const Impl& m = *impl_;
  const Impl::ScanState& st = m.Scan(line);
  return m.PositionOfText(st, m.fixed_text[static_cast<int>(text)]);
}

std::string_view FixedTextOf(FixedText text) { return kFixedTexts[static_cast<int>(text)]; }

void PrepareFilterSearch(Configuration& config) {
  // The transition table has one row per state, at most one state per byte
  // of the texts, and one column per distinct byte. A configuration so large
  // that the table would not fit comfortably keeps the plain search.
  size_t text_bytes = 0;
  std::array<bool, 256> used{};
  for (FilterList list : kLists) {
    for (size_t i = 0; i < ListSize(config, list); ++i) {
      const std::string& text = MainText(config, list, i);
      text_bytes += text.size();
      for (char c : text) used[static_cast<unsigned char>(c)] = true;
    }
  }
  for (const DeathFilterEntry& entry : config.DeathFilter) {
    text_bytes += entry.after.size();
    for (char c : entry.after) used[static_cast<unsigned char>(c)] = true;
  }
  for (std::string_view text : kFixedTexts) {
    text_bytes += text.size();
    for (char c : text) used[static_cast<unsigned char>(c)] = true;
  }
  const size_t classes = 1 + static_cast<size_t>(std::count(used.begin(), used.end(), true));
  if ((text_bytes + 1) * classes > kMaxTableEntries) {
    config.filter_search.reset();
    return;
  }
  config.filter_search = std::make_shared<const FilterSearch>(config);
}

void PlainFilterHits(const Configuration& config, FilterList list, std::string_view line,
                     std::vector<FilterHit>& hits) {
  hits.clear();
  size_t n = ListSize(config, list);
  for (size_t i = 0; i < n; ++i) {
    size_t p = Find(line, MainText(config, list, i));
    if (p == 0) continue;
    size_t after = 0;
    if (list == FilterList::kDeath && !config.DeathFilter[i].after.empty()) {
      after = Find(line, config.DeathFilter[i].after);
    }
    hits.push_back({static_cast<int>(i), p, after});
  }
}

size_t FindFixedText(const Configuration& config, FixedText text, std::string_view line) {
  const FilterSearch* search = config.filter_search.get();
  if (search != nullptr && search->Fits(config)) return search->FindText(line, text);
  return Find(line, FixedTextOf(text));
}

void FindFilterHits(const Configuration& config, FilterList list, std::string_view line,
                    std::vector<FilterHit>& hits) {
  const FilterSearch* search = config.filter_search.get();
  if (search != nullptr && search->Fits(config)) {
    search->FindHits(line, list, hits);
  } else {
    PlainFilterHits(config, list, line, hits);
  }
}

}  // namespace fragsum
