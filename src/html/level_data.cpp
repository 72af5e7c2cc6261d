// The JSON is written line by line through the page writer, one player or
// entry a line, with CR LF line ends like every file of the run (JSON takes
// them as white space).
#include "html/level_data.h"

#include <cstdint>

#include "base/number_forms.h"
#include "consoletext/readable_char.h"
#include "html/page_names.h"
#include "html/ratings_page.h"

namespace fragsum {

namespace {

// Writes one byte as the character of the same number inside a JSON string. The quote and the
// backslash would end or bend the string, so they are escaped before the ranges below are looked
// at.
void AppendEscaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    // U+0080 to U+00FF in UTF-8.
    out += static_cast<char>(0xC0 | (c >> 6));
    // The top two bits went into the first byte and the low six go here: 0xE9 becomes 0xC3 0xA9.
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The sign is written here, which relies on AppendIntBare giving the digits alone for a negative
// value; a second sign would break the JSON.
void AppendNumber(std::string& out, int64_t value) {
  if (value < 0) out += '-';
  AppendIntBare(out, value);
}

// The key goes in unescaped, so it must be plain text without quotes or backslashes. The callers
// here pass literals.
void AppendKey(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\": ";
}

void AppendField(std::string& out, std::string_view key, int64_t value) {
  AppendKey(out, key);
  AppendNumber(out, value);
}

// "name" (the bytes) and "text" (the readable form) of a console text.
void AppendNameAndText(std::string& out, std::string_view bytes) {
  // The two members come without braces, so the caller chooses whether they form an object of
  // their own, as a title does, or stand among a player's other members.
  AppendKey(out, "name");
  AppendJsonBytes(out, bytes);
  out += ", ";
  AppendKey(out, "text");
  AppendJsonReadable(out, bytes);
}

// Writes `items` lines, each formed by `form(line, i)`, as the body of an
// array: every line but the last ends with a comma.
template <typename Form>
void WriteItems(TextWriter& out, size_t count, std::string_view indent, Form form) {
  std::string line;
  for (size_t i = 0; i < count; ++i) {
    // The one string is reused for every line. Assigning the indent clears the line before, so
    // `form` must only append. With a count of 0 nothing is written and the array stays empty
    // between its brackets.
    line.assign(indent);
    form(line, i);
    if (i + 1 < count) line += ',';
    out.WriteLine(line);
  }
}

// Opens the object and leaves a comma after the version, so the caller must write at least one
// more member and then the closing brace.
void WriteFileStart(TextWriter& out, std::string_view format, int version) {
  out.WriteLine("{");
  std::string line = "  \"format\": \"";
  line += format;
  line += "\",";
  out.WriteLine(line);
  line = "  ";
  AppendField(line, "version", version);
  line += ',';
  out.WriteLine(line);
}

// The "log" and "date" lines of a file of a run with the history kept.
void WriteStamp(TextWriter& out, std::string_view log_name, std::string_view run_date) {
  // Both lines end with a comma, so another member has to follow them.
  std::string line = "  \"log\": ";
  AppendJsonBytes(line, log_name);
  line += ',';
  out.WriteLine(line);
  line = "  \"date\": ";
  AppendJsonBytes(line, run_date);
  line += ',';
  out.WriteLine(line);
}

// The pairs (3, 7) and (5, 2) give "[[3, 7], [5, 2]]", and an empty list gives "[]".
void AppendPairs(std::string& out, const std::vector<std::pair<int64_t, int64_t>>& pairs) {
  out += '[';
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += ", ";
    out += '[';
    AppendNumber(out, pairs[i].first);
    out += ", ";
    AppendNumber(out, pairs[i].second);
    out += ']';
  }
  out += ']';
}

}  // namespace

void AppendJsonBytes(std::string& out, std::string_view bytes) {
  out += '"';
  for (char c : bytes) AppendEscaped(out, static_cast<unsigned char>(c));
  out += '"';
}

void AppendJsonReadable(std::string& out, std::string_view bytes) {
  out += '"';
  for (char c : bytes) {
    const char readable = ReadableConsoleChar(static_cast<unsigned char>(c));
    // A 0 means the byte has no readable form and is dropped. The readable character still has to
    // be escaped, since a byte that needed no escape can read as a quote or a backslash.
    if (readable != 0) AppendEscaped(out, static_cast<unsigned char>(readable));
  }
  out += '"';
}

// Works out the figures and the page's name, then hands over to the overload below. `level.levels`
// is read without a test, so it must not be null here, though the overload accepts null.
void WriteLevelData(const Configuration& config, const FinishedLevel& level, TextWriter& out) {
  const std::string page_name = level.levels->PageFilePrefix + IntBare(level.LevelIndex) + ".htm";
  WriteLevelData(config, WorkOutLevelFigures(config, level), page_name, out, level.levels);
}

// The history setting alone decides the version, whether or not a given file has more to say
// because of it.
int DataFormatVersion(const Configuration& config) {
  return config.HistoryOn() ? kNightDataFormatVersion : kDataFormatVersion;
}

void WriteLevelData(const Configuration& config, const LevelFigures& figures,
                    const std::string& page_name, TextWriter& out, const LevelList* levels) {
  WriteFileStart(out, "fragsum level", DataFormatVersion(config));
  // Without a level list there is no log name or date to state, so both lines are left out.
  if (config.HistoryOn() && levels != nullptr) WriteStamp(out, levels->log_name, levels->run_date);
  std::string line;
  line = "  \"level\": ";
  AppendNumber(line, figures.page);
  line += ',';
  out.WriteLine(line);
  line = "  \"page\": ";
  AppendJsonBytes(line, page_name);
  line += ',';
  out.WriteLine(line);
  line = "  \"title\": {";
  AppendNameAndText(line, figures.title);
  line += "},";
  out.WriteLine(line);
  line = "  \"totals\": {";
  // Taken from the list itself, so it equals the length of the "players" array below.
  AppendField(line, "players", static_cast<int64_t>(figures.players.size()));
  line += ", ";
  AppendField(line, "kills", figures.total_kills);
  line += ", ";
  AppendField(line, "suicides", figures.total_suicides);
  line += "},";
  out.WriteLine(line);

  out.WriteLine("  \"players\": [");
  WriteItems(out, figures.players.size(), "    ", [&](std::string& l, size_t i) {
    const PlayerFigures& p = figures.players[i];
    l += '{';
    AppendField(l, "number", p.number);
    l += ", ";
    AppendNameAndText(l, p.name);
    // One pair has to spell out its type, because the type of the list is deduced from it and the
    // bare braces after it convert to it. The order here is the order of the members in the file.
    for (auto [key, value] : {std::pair<const char*, int64_t>{"kills", p.kills},
                              {"deaths", p.deaths},
                              {"suicides", p.suicides},
                              {"frags", p.frags},
                              {"rank", p.rank},
                              {"efficiency", p.efficiency}}) {
      l += ", ";
      AppendField(l, key, value);
    }
    // Left out rather than written as 0, so a reader can tell an unknown ping from a ping of 0.
    if (p.has_ping) {
      l += ", ";
      AppendField(l, "ping", p.ping);
    }
    l += '}';
  });
  out.WriteLine("  ],");

  out.WriteLine("  \"kills\": [");
  WriteItems(out, figures.weapons.size(), "    ", [&](std::string& l, size_t i) {
    const WeaponKills& weapon = figures.weapons[i];
    l += '{';
    AppendField(l, "weapon", weapon.weapon);
    l += ", ";
    AppendKey(l, "name");
    // The number indexes the configuration's list directly, so the figures must come from a
    // configuration with the same weapons.
    AppendJsonBytes(l, config.WeaponList[weapon.weapon]);
    l += ", \"kills\": [";
    // Each cell is killer, victim and count: [2, 5, 3] says that 2 killed 5 three times with this
    // weapon.
    for (size_t c = 0; c < weapon.cells.size(); ++c) {
      if (c > 0) l += ", ";
      l += '[';
      AppendNumber(l, weapon.cells[c].killer);
      l += ", ";
      AppendNumber(l, weapon.cells[c].victim);
      l += ", ";
      AppendNumber(l, weapon.cells[c].count);
      l += ']';
    }
    l += "]}";
  });
  out.WriteLine("  ],");

  out.WriteLine("  \"special\": [");
  WriteItems(out, figures.specials.size(), "    ", [&](std::string& l, size_t i) {
    const SpecialCounts& special = figures.specials[i];
    l += '{';
    AppendField(l, "category", special.category);
    l += ", ";
    AppendKey(l, "name");
    AppendJsonBytes(l, config.SpecialCategory[special.category]);
    l += ", \"counts\": ";
    // Copied into plain number pairs so that AppendPairs can serve both these counts and the
    // ranking places, whose element types differ.
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (const auto& count : special.counts) pairs.emplace_back(count.player, count.count);
    AppendPairs(l, pairs);
    l += '}';
  });
  out.WriteLine("  ],");

  out.WriteLine("  \"rankings\": [");
  WriteItems(out, figures.rankings.size(), "    ", [&](std::string& l, size_t i) {
    const Ranking& ranking = figures.rankings[i];
    l += "{\"title\": ";
    AppendJsonBytes(l, ranking.title);
    l += ", \"places\": ";
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (const auto& place : ranking.places) pairs.emplace_back(place.player, place.value);
    AppendPairs(l, pairs);
    l += '}';
  });
  out.WriteLine("  ],");

  out.WriteLine("  \"awards\": [");
  WriteItems(out, figures.awards.size(), "    ", [&](std::string& l, size_t i) {
    const Award& award = figures.awards[i];
    l += "{\"group\": ";
    AppendJsonBytes(l, award.group);
    l += ", \"title\": ";
    AppendJsonBytes(l, award.title);
    // The "award" member is there only when the award has such a text, so readers must treat it as
    // optional.
    if (!award.weapon_award.empty()) {
      l += ", \"award\": ";
      AppendJsonBytes(l, award.weapon_award);
    }
    l += ", ";
    AppendField(l, "value", award.value);
    l += ", \"players\": [";
    for (size_t h = 0; h < award.holders.size(); ++h) {
      if (h > 0) l += ", ";
      AppendNumber(l, award.holders[h]);
    }
    l += "]}";
  });
  // The last member of the object, hence no comma after the bracket.
  out.WriteLine("  ]");
  out.WriteLine("}");
}

void WritePlayersData(const std::vector<PlayerFileRecord>& records, const DateTextParts& run_date,
                      TextWriter& out, int version) {
  WriteFileStart(out, "fragsum players", version);
  out.WriteLine("  \"players\": [");
  WriteItems(out, records.size(), "    ", [&](std::string& l, size_t i) {
    const PlayerFileRecord& record = records[i];
    // A view into the record, not a copy. The loop below cuts the spaces at the end only, so "AB C
    // " becomes "AB C", and its empty test stops a name made of spaces alone from being read past
    // its start.
    std::string_view name(record.name.data(), record.name.size());
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    l += '{';
    // Records count from 1 while `i` counts from 0. No record is skipped, so the number stays the
    // record's position in the player file.
    AppendField(l, "record", static_cast<int64_t>(i) + 1);
    l += ", ";
    AppendNameAndText(l, name);
    for (auto [key, value] : {std::pair<const char*, int64_t>{"kills", record.kills},
                              {"deaths", record.deaths},
                              {"rating", record.rating},
                              {"day", record.day}}) {
      l += ", ";
      AppendField(l, key, value);
    }
    l += ", \"date\": \"";
    // The date text goes between the quotes unescaped, so it must hold no quote, backslash or
    // control character.
    AppendDayNumberText(l, record.day, run_date);
    l += "\"}";
  });
  out.WriteLine("  ]");
  out.WriteLine("}");
}

void WriteNightData(const Configuration& config, const NightDataInput& input, TextWriter& out) {
  WriteFileStart(out, "fragsum index", DataFormatVersion(config));
  WriteStamp(out, input.log_name, input.run_date);
  std::string line;
  if (!input.overview_page.empty()) {
    line = "  \"overview\": ";
    AppendJsonBytes(line, input.overview_page);
    line += ',';
    out.WriteLine(line);
  }
  // Finished levels are gathered first because WriteItems needs the final count to place its
  // commas. The unused entry 0 drops out as long as it is not marked finished, and a null list
  // leaves the array empty.
  std::vector<const LevelSummary*> levels;
  if (input.levels != nullptr) {
    for (const LevelSummary& level : *input.levels) {
      if (level.finished) levels.push_back(&level);
    }
  }
  out.WriteLine("  \"levels\": [");
  WriteItems(out, levels.size(), "    ", [&](std::string& l, size_t i) {
    const LevelSummary& level = *levels[i];
    const std::string number = IntBare(level.page);
    l += '{';
    AppendField(l, "level", level.page);
    l += ", \"page\": ";
    // With the prefix "p" and page 4 the names are "p4.htm" and "p4.json". They must match the
    // names under which those files are written.
    AppendJsonBytes(l, input.prefix + number + ".htm");
    l += ", \"data\": ";
    AppendJsonBytes(l, input.prefix + number + ".json");
    l += ", \"summary\": ";
    AppendJsonBytes(l, LevelSummaryName(input.prefix, level.page));
    l += ", \"title\": {";
    AppendNameAndText(l, level.title);
    l += "}, \"totals\": {";
    AppendField(l, "players", level.players);
    l += ", ";
    // As a level file counts them: suicides among the kills.
    AppendField(l, "kills", level.kills + level.suicides);
    l += ", ";
    // A level summary with 40 kills and 3 suicides is written as 43 kills and 3 suicides, so the
    // two must not be added up again.
    AppendField(l, "suicides", level.suicides);
    l += "}}";
  });
  out.WriteLine("  ],");

  // Stands in for a null board, so the members below are still written, with the default figures
  // and empty arrays. Being static, it can be bound by reference without copying a board.
  static const NightBoard kNone;
  const NightBoard& board = input.board != nullptr ? *input.board : kNone;
  line = "  ";
  AppendField(line, "least", board.least);
  line += ", ";
  AppendField(line, "left_out", board.left_out);
  line += ',';
  out.WriteLine(line);
  out.WriteLine("  \"leaderboard\": [");
  WriteItems(out, board.players.size(), "    ", [&](std::string& l, size_t i) {
    const NightBoard::Player& p = board.players[i];
    l += '{';
    // The board's own place, not `i + 1`, so places the board repeats or skips come through
    // unchanged.
    AppendField(l, "place", p.place);
    l += ", ";
    AppendNameAndText(l, p.name);
    for (auto [key, value] : {std::pair<const char*, int64_t>{"levels", p.levels},
                              {"kills", p.kills},
                              {"deaths", p.deaths},
                              {"suicides", p.suicides},
                              {"frags", p.frags},
                              {"efficiency", p.efficiency}}) {
      l += ", ";
      AppendField(l, key, value);
    }
    l += '}';
  });
  out.WriteLine("  ],");

  out.WriteLine("  \"weapons\": [");
  WriteItems(out, board.weapons.size(), "    ", [&](std::string& l, size_t i) {
    const LevelNight::Weapon& weapon = board.weapons[i];
    l += '{';
    AppendField(l, "weapon", weapon.weapon);
    l += ", ";
    AppendKey(l, "name");
    // A number outside the list gets an empty name instead of reading past its end. The cast
    // covers negative numbers too: -1 turns into the largest size_t and fails the test. Both
    // branches are views, so no string is copied.
    AppendJsonBytes(l, static_cast<size_t>(weapon.weapon) < config.WeaponList.size()
                           ? std::string_view(config.WeaponList[weapon.weapon])
                           : std::string_view());
    l += ", ";
    AppendField(l, "kills", weapon.kills);
    l += ", ";
    AppendField(l, "suicides", weapon.suicides);
    l += '}';
  });
  out.WriteLine("  ]");
  out.WriteLine("}");
}

}  // namespace fragsum
