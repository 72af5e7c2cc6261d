#include "recognise/filter_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "base/text_file.h"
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

// The reader whose lines this thread's searches take from its buffer (see
// FollowReader).
thread_local const TextReader* followed_reader = nullptr;

// The walk of one fill of the followed reader's buffer: every place where a
// text ends, in buffer order, as (offset of the text's last byte) << 32 |
// the state reached there. Each thread has its own.
struct BufferWalk {
  uint64_t search = 0;  // the walk number of the search it belongs to
  const TextReader* reader = nullptr;
  uint64_t fill = 0;
  std::vector<uint64_t> ends;
  size_t next = 0;  // the first end after the last line taken (lines come in order)
  // The ends found by each stretch's walk, and the slots it writes them
  // into a block of bytes at a time: one slot a byte of the block, and the
  // next slot is taken only where a text ends.
  std::vector<uint64_t> stream_ends[4];
  std::vector<uint64_t> slots[4];
};
thread_local BufferWalk buffer_walk;

// The last scan of one thread, kept for the next recogniser of the same
// line. A state's first position counts only while its mark equals the
// current scan number. Each thread that reads a log has its own.
struct ScanState {
  uint64_t search = 0;  // the walk number of the search it belongs to
  std::string scanned_line;
  bool scanned = false;
  uint32_t scan_number = 0;
  std::vector<uint32_t> mark;
  std::vector<size_t> first_position;
  std::vector<uint32_t> found_states;
};
thread_local ScanState scan_state;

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

  // Every search has a walk number of its own, so that a thread's buffer
  // walk and scan never belong to another search made at the same address.
  uint64_t walk_number = 0;
  size_t states = 0;

  // This thread's scan state for this search.
  ScanState& Scratch() const {
    ScanState& st = scan_state;
    if (st.search != walk_number) {
      st.search = walk_number;
      st.scanned = false;
      st.scan_number = 0;
      st.mark.assign(states, 0);
      st.first_position.assign(states, 0);
    }
    return st;
  }
  const ScanState& Scan(std::string_view line) const;
  // Scan's result for a line the followed reader has just read, taken from
  // the walk of the reader's buffer; false when the line does not stand in
  // the buffer as it is.
  bool ScanFromBuffer(ScanState& st, std::string_view line) const;
  void WalkBuffer(std::string_view buffer, BufferWalk& walk) const;
  // The texts that end at byte i of the line (0-based) in the state reached
  // there. A text that would begin before the line is not the line's: a walk
  // of the buffer may have come into the line with part of one.
  void RecordEnd(ScanState& st, uint32_t state, size_t i) const {
    std::vector<uint32_t>& mark = st.mark;
    const uint32_t scan_number = st.scan_number;
    for (int32_t n = output[state]; n >= 0 && mark[n] != scan_number; n = output[fail[n]]) {
      if (depth[n] > i + 1) continue;
      mark[n] = scan_number;
      st.first_position[n] = i + 2 - depth[n];
      st.found_states.push_back(static_cast<uint32_t>(n));
    }
  }
  size_t PositionOfText(const ScanState& st, int32_t text) const {
    uint32_t s = text_state[text];
    return st.mark[s] == st.scan_number ? st.first_position[s] : 0;
  }
};

const ScanState& FilterSearch::Impl::Scan(std::string_view line) const {
  ScanState& st = Scratch();
  if (st.scanned && line == st.scanned_line) return st;
  st.scanned_line.assign(line);
  st.scanned = true;
  if (++st.scan_number == 0) {
    std::fill(st.mark.begin(), st.mark.end(), 0);
    st.scan_number = 1;
  }
  st.found_states.clear();
  if (ScanFromBuffer(st, line)) return st;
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
    RecordEnd(st, (row & ~kEnds) / static_cast<uint32_t>(classes), i);
  }
  return st;
}

bool FilterSearch::Impl::ScanFromBuffer(ScanState& st, std::string_view line) const {
  const TextReader* reader = followed_reader;
  if (reader == nullptr) return false;
  const std::string_view last = reader->LastLineInBuffer();
  if (last.data() == nullptr || last != line) return false;
  BufferWalk& w = buffer_walk;
  if (w.search != walk_number || w.reader != reader || w.fill != reader->fills()) {
    WalkBuffer(reader->Buffer(), w);
    w.search = walk_number;
    w.reader = reader;
    w.fill = reader->fills();
  }
  const uint64_t begin = static_cast<uint64_t>(last.data() - reader->Buffer().data());
  const uint64_t end = begin + last.size();
  const std::vector<uint64_t>& ends = w.ends;
  size_t at = w.next;
  if (at > 0 && at <= ends.size() && (ends[at - 1] >> 32) >= begin) {
    at = static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), begin << 32) - ends.begin());
  }
  while (at < ends.size() && (ends[at] >> 32) < begin) ++at;
  for (; at < ends.size() && (ends[at] >> 32) < end; ++at) {
    const uint32_t row = static_cast<uint32_t>(ends[at]) & ~kEnds;
    RecordEnd(st, row / static_cast<uint32_t>(classes),
              static_cast<size_t>((ends[at] >> 32) - begin));
  }
  w.next = at;
  return true;
}

// The buffer is walked as four stretches at once: the walk is one dependent
// load a byte, and four independent walks keep four loads in flight. Each
// stretch but the first begins right after a CR or a LF, so no line as read
// lies across two stretches, and a walk from the start state at the
// beginning of a stretch finds every text that begins in it.
void FilterSearch::Impl::WalkBuffer(std::string_view buffer, BufferWalk& w) const {
  constexpr int kStreams = 4;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
  const size_t size = buffer.size();
  size_t cut[kStreams + 1];
  cut[0] = 0;
  cut[kStreams] = size;
  for (int k = 1; k < kStreams; ++k) {
    size_t p = std::max(cut[k - 1], size / kStreams * k);
    while (p < size && p > 0 && bytes[p - 1] != '\r' && bytes[p - 1] != '\n') ++p;
    cut[k] = p;
  }
  const uint32_t* table = walk.data();
  const uint8_t* classes_of = byte_class.data();
  constexpr size_t kBlock = 1024;
  size_t common = size;
  uint64_t* out[kStreams];
  for (int k = 0; k < kStreams; ++k) {
    common = std::min(common, cut[k + 1] - cut[k]);
    w.stream_ends[k].clear();
    w.slots[k].resize(kBlock);
    out[k] = w.slots[k].data();
  }
  // Every step stores its offset and row, and moves on only where a text
  // ends: no branch on the rare ends.
  uint32_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
  const unsigned char* p0 = bytes + cut[0];
  const unsigned char* p1 = bytes + cut[1];
  const unsigned char* p2 = bytes + cut[2];
  const unsigned char* p3 = bytes + cut[3];
  uint64_t *o0 = out[0], *o1 = out[1], *o2 = out[2], *o3 = out[3];
  const uint64_t c0 = cut[0], c1 = cut[1], c2 = cut[2], c3 = cut[3];
  for (size_t block = 0; block < common; block += kBlock) {
    const size_t block_end = std::min(common, block + kBlock);
    size_t n0 = 0, n1 = 0, n2 = 0, n3 = 0;
    for (size_t i = block; i < block_end; ++i) {
      r0 = table[(r0 & ~kEnds) + classes_of[p0[i]]];
      r1 = table[(r1 & ~kEnds) + classes_of[p1[i]]];
      r2 = table[(r2 & ~kEnds) + classes_of[p2[i]]];
      r3 = table[(r3 & ~kEnds) + classes_of[p3[i]]];
      o0[n0] = (c0 + i) << 32 | r0;
      n0 += r0 >> 31;
      o1[n1] = (c1 + i) << 32 | r1;
      n1 += r1 >> 31;
      o2[n2] = (c2 + i) << 32 | r2;
      n2 += r2 >> 31;
      o3[n3] = (c3 + i) << 32 | r3;
      n3 += r3 >> 31;
    }
    w.stream_ends[0].insert(w.stream_ends[0].end(), o0, o0 + n0);
    w.stream_ends[1].insert(w.stream_ends[1].end(), o1, o1 + n1);
    w.stream_ends[2].insert(w.stream_ends[2].end(), o2, o2 + n2);
    w.stream_ends[3].insert(w.stream_ends[3].end(), o3, o3 + n3);
  }
  const uint32_t rows[kStreams] = {r0, r1, r2, r3};
  for (int k = 0; k < kStreams; ++k) {
    uint32_t row = rows[k];
    for (size_t i = cut[k] + common; i < cut[k + 1]; ++i) {
      row = table[(row & ~kEnds) + classes_of[bytes[i]]];
      if (row & kEnds) w.stream_ends[k].push_back(static_cast<uint64_t>(i) << 32 | row);
    }
  }
  w.ends.clear();
  for (const auto& ends : w.stream_ends) w.ends.insert(w.ends.end(), ends.begin(), ends.end());
  w.next = 0;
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
  m.states = states;
  static std::atomic<uint64_t> walks_made{0};
  m.walk_number = ++walks_made;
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
  const ScanState& st = m.Scan(line);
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
  const ScanState& st = m.Scan(line);
  return m.PositionOfText(st, m.fixed_text[static_cast<int>(text)]);
}

FollowReader::FollowReader(const TextReader& reader) : previous_(followed_reader) {
  followed_reader = &reader;
}

FollowReader::~FollowReader() { followed_reader = previous_; }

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
