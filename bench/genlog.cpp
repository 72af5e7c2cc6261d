// genlog: writes deterministic game console logs (qconsole.log) for the tests
// and benchmarks of fragsum, in the byte format the game's console writes.
//
//   genlog [--seed N] [--levels N] [--players N] [--lines N] [--size BYTES]
//          [--lf] [--clean] [--nq] [--no-startup] [--truth FILE] [-o FILE]
//
// The same options and seed always give the same bytes, on every host.
//
// The log. Unless --no-startup is given it opens like a DOS client's log: the
// console's start-up lines, the notify box about MSCDEX (a level separator
// with no title line after it), then the start-up demo of "the Necropolis",
// a level with no players. Then come the deathmatch levels. Each begins with
// the marker the client prints on a new map: a line of the single byte 2, the
// VERSION line, an empty line, the 37-byte separator (29, thirty-five 30s,
// 31), an empty line and the title line (byte 2 and the level's name). In a
// level: players entering (not all of them: some are already in and first
// show up through a kill or a ping line), kills and deaths with the game's
// own messages, speech (byte 1, the name, ": ", the text), tell lines,
// ping blocks ("Client ping times:" then "%4i %s" lines), status blocks,
// pickups and other console noise, players leaving, pauses, renames.
// Player names are at most 15 bytes and may hold blanks and the console's
// glyph bytes (128-255, 16-17, the gold digits 18-27 with 26 among them, 28).
// A level has at most 100 players, counting every name that the example
// configuration would register in it.
//
// Options: genlog --help lists them (Usage, below).
//
// Truth file. One record per line of the log that the example configuration
// (examples/fragsum.ini) counts as a kill or a death, in log order. A record
// is four fields separated by tabs and ended by a LF:
//   level    the level's number as fragsum numbers its pages: 1 for the
//            level of the first title line of the log. With the start-up
//            block the notify box gives level 1 (an empty name) and the demo
//            level 2, so the first deathmatch level is 3.
//   weapon   1 to 10, the weapon number in the order of the weapons section
//            (Axe, Shotgun, Super Shotgun, Nailgun, Super Nailgun, Grenade
//            Launcher, Rocket Launcher, Thunderbolt, Telefrag, Squish); 0 for
//            a death counted apart from the weapons (the world group of the
//            suicide section: drowning, lava, falling, the kill command ...)
//   killer   the killer's raw name as it stands in the line, in lower-case
//            hex, two digits a byte
//   victim   the victim's raw name likewise; equal to the killer for a
//            self-kill and for a death counted apart
// For example "3\t7\t426f62\t416c696365" is Bob killing Alice with the Rocket
// Launcher on level 3. Teamkills and level exits (special filters) and
// "Satan's power deflects N's telefrag" (a showline) are not kills for the
// configuration and have no record. The name after the stray blank of
// " electrocutes himself." (the next line begins with that blank) is
// recorded with the blank in front, as the line holds it.
// Without --clean a name or a chat text can hold a filter's text, as in real
// logs; the records then list what was meant, not what a reader will find.

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxNameBytes = 15;       // NetQuake cuts names to 15 bytes
constexpr int kMaxPlayersPerLevel = 100;   // fragsum's player table
constexpr int kMaxOwnKillsPerLevel = 300;  // 100 x total kills must stay 16-bit
constexpr int kMaxLevels = 32000;          // page numbers are 16-bit
constexpr int kSizeLevelBudget = 30000;    // --size aims at no more levels than this
constexpr int kWeaponCount = 10;
constexpr int kWorldGroup = kWeaponCount + 1;

// ---------------------------------------------------------------------------
// Random numbers: xoshiro256** seeded through splitmix64; integers only, so
// every host draws the same numbers.

class Rng {
 public:
  explicit Rng(uint64_t seed) {
    for (uint64_t& word : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }

  uint64_t Next() {
    const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  // 0 .. n-1 (n > 0).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }
  // lo .. hi, both included.
  int Range(int lo, int hi) { return lo + static_cast<int>(Below(hi - lo + 1)); }
  bool PerMille(uint32_t p) { return Below(1000) < p; }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t state_[4];
};

// Picks an index by integer weights.
class WeightedPick {
 public:
  void Add(uint32_t weight) { cumulative_.push_back(Total() + weight); }
  uint32_t Total() const { return cumulative_.empty() ? 0 : cumulative_.back(); }
  int Pick(Rng& rng) const {
    const uint32_t r = rng.Below(Total());
    return static_cast<int>(std::upper_bound(cumulative_.begin(), cumulative_.end(), r) -
                            cumulative_.begin());
  }

 private:
  std::vector<uint32_t> cumulative_;
};

// ---------------------------------------------------------------------------
// The game's messages, in the order of examples/fragsum.ini.

struct KillForm {
  const char* before;  // between the two names
  const char* after;   // after the second name; may be empty
  int weapon;
  bool killer_first;  // REVERSE in the configuration
  uint32_t weight;    // how often, among kills
  bool qw_only;
};

// The death section, filter by filter.
const KillForm kKillForms[] = {
    {" was ax-murdered by ", "", 1, false, 30, false},
    {" chewed on ", "'s boomstick", 2, false, 100, false},
    {" ate 2 loads of ", "'s buckshot", 3, false, 150, false},
    {" was nailed by ", "", 4, false, 90, false},
    {" was punctured by ", "", 5, false, 110, false},
    {" eats ", "'s pineapple", 6, false, 90, false},
    {" was gibbed by ", "'s grenade", 6, false, 50, false},
    {" rides ", "'s rocket", 7, false, 160, false},
    {" was gibbed by ", "'s rocket", 7, false, 90, false},
    {" was brutalized by ", "'s quad rocket", 7, false, 8, true},
    {" was smeared by ", "'s quad rocket", 7, false, 8, true},
    {" rips ", " a new one", 7, true, 12, true},
    {" accepts ", "'s shaft", 8, false, 70, false},
    {" accepts ", "'s discharge", 8, false, 10, false},
    {" was telefragged by ", "'s Satan's power", 9, false, 2, true},
    {" was telefragged by ", "", 9, false, 10, false},
    {" squishes ", "", 10, true, 3, true},
};

struct OneNameForm {
  const char* text;  // follows the name
  int group;         // weapon group; kWorldGroup is counted apart
  uint32_t weight;
  bool qw_only;
};

// The suicide section, filter by filter.
const OneNameForm kSuicideForms[] = {
    {" tries to put the pin back in", 6, 35, false},
    {" becomes bored with life", 7, 45, false},
    {" checks if his weapon is loaded", 7, 1, false},
    {" discharges into the water.", 8, 8, false},
    {" discharges into the slime", 8, 2, true},
    {" discharges into the lava", 8, 2, true},
    {" electrocutes himself.", 8, 2, true},
    {" sleeps with the fishes", kWorldGroup, 8, false},
    {" sucks it down", kWorldGroup, 8, false},
    {" gulped a load of slime", kWorldGroup, 5, false},
    {" can't exist on slime alone", kWorldGroup, 5, false},
    {" burst into flames", kWorldGroup, 6, false},
    {" turned into hot slag", kWorldGroup, 6, false},
    {" visits the Volcano God", kWorldGroup, 6, false},
    {" fell to his death", kWorldGroup, 12, false},
    {" blew up", kWorldGroup, 3, false},
    {" was squished", kWorldGroup, 3, false},
    {" was spiked", kWorldGroup, 4, false},
    {" was zapped", kWorldGroup, 1, true},
    {" ate a lavaball", kWorldGroup, 2, false},
    {" tried to leave", kWorldGroup, 1, false},
    {" suicides", kWorldGroup, 10, false},
    {" died", kWorldGroup, 3, false},
};
// QuakeWorld's thunderbolt discharge ends in "\n ": its blank begins the
// next line.
const std::string_view kStrayBlankForm = " electrocutes himself.";
const std::string_view kKillCommandForm = " suicides";

// The special section: teamkills (category 0) and exits (category 1).
const OneNameForm kSpecialForms[] = {
    {" mows down a teammate", 0, 1, false},
    {" checks his glasses", 0, 1, false},
    {" gets a frag for the other team", 0, 1, false},
    {" loses another friend", 0, 1, false},
    {" squished a teammate", 0, 1, true},
    {" exited the level", 1, 0, false},
};
const std::string_view kExitForm = " exited the level";

// The showline section.
const std::string_view kShowlineTexts[] = {" left the game with ", " renamed to ",
                                           " changed name to ",    " paused the game",
                                           " unpaused the game",   "Satan's power deflects ",
                                           " was kicked",          " timed out"};

const std::string_view kJoinText = " entered the game";
const std::string_view kPingHeading = "Client ping times:";
const std::string_view kVersionLine = "VERSION 1.09 SERVER (44495 CRC)";

std::string Separator() {
  std::string line(37, '\x1e');
  line.front() = '\x1d';
  line.back() = '\x1f';
  return line;
}

struct MapInfo {
  const char* file;
  const char* title;
};
const MapInfo kMaps[] = {
    {"dm1", "Place of Two Deaths"},   {"dm2", "Claustrophobopolis"},
    {"dm3", "The Abandoned Base"},    {"dm4", "The Bad Place"},
    {"dm5", "The Cistern"},           {"dm6", "The Dark Zone"},
    {"e1m1", "the Slipgate Complex"}, {"e1m2", "Castle of the Damned"},
    {"e1m3", "the Necropolis"},       {"e1m4", "the Grisly Grotto"},
    {"e1m5", "Gloom Keep"},           {"e2m1", "the Installation"},
    {"e3m1", "Termination Central"},  {"e4m1", "The Sewage System"},
    {"start", "Introduction"},
};

// Chat texts. None holds a text of the configuration; the hazards below do.
const char* const kPhrases[] = {
    "gg",
    "lol",
    "nice shot",
    "camper!",
    "where is the RL?",
    "brb",
    "ready",
    "one more map?",
    "lag!!",
    "quad on the bridge",
    "hi all",
    "ouch",
    "who has the ring?",
    "rematch?",
    "argh",
    "heh",
    "good game",
    "that was lucky",
    "stop camping the quad",
    "2 more frags",
    "next map please",
    "hello",
    "you cheater",
    "watch your back",
    "ok",
    "yes",
    "no way",
    "haha",
    "sorry",
    "where are you?",
    "come on",
    "nice one",
    "fraglimit 20",
    "timelimit 15",
    "I need health",
    "rocket jump!",
    "this map rules",
    "low ping bastard",
    "who is on my team?",
    "my ping is terrible tonight so go easy on me please",
    "the red armor is mine next time you hear me?",
    "; )",
    ": P",
    "1 2 3 go",
};
// Chat that a reader takes for a kill, a death or a join; %s is another
// player's name. Only without --clean.
const char* const kHazardPhrases[] = {"I was nailed by %s", "my mouse died", "%s entered the game",
                                      "%s sleeps with the fishes"};
// Player names that hold a configuration text. Only without --clean, at most
// one a level and only in levels of at most 15 players: its kill lines can
// register up to three odd names for every other player.
const char* const kHazardNames[] = {"I died", "He rides free", "Mr: Pink", "x accepts y"};

const char* const kPickups[] = {
    "You got the Double-barrelled Shotgun",
    "You got the nailgun",
    "You got the Super Nailgun",
    "You got the Grenade Launcher",
    "You got the Rocket Launcher",
    "You got the Thunderbolt",
    "You got the Quad Damage",
    "You got the Pentagram of Protection",
    "You got the Ring of Shadows",
    "You got the Biosuit",
    "You got the shells",
    "You got the nails",
    "You got the rockets",
    "You got the cells",
    "You receive 15 health",
    "You receive 25 health",
    "You receive 100 health",
    "You got armor",
    "You get 20 shells",
    "You get the Super Nailgun, 30 nails",
    "You get the Rocket Launcher, 5 rockets",
};
const char* const kItemNotes[] = {
    "no weapon.",
    "not enough ammo.",
    "Quad Damage is wearing off",
    "Ring of Shadows magic is fading",
    "Protection is almost burned out",
    "Air supply in Biosuit expiring",
};
const char* const kEchoes[] = {
    "]toggleconsole", "]fov 110",           "]sensitivity 7",     "]cl_forwardspeed 400",
    "]crosshair 1",   "]bind ctrl +attack", "]viewsize 100",      "]gamma 0.7",
    "]color 4 12",    "]impulse 9",         "]scr_conspeed 5000",
};
const char* const kUnknownCommands[] = {"Unknown command \"+mlook\"",
                                        "Unknown command \"vid_wait\"",
                                        "Unknown command \"gl_flashblend\""};

const char* const kWords[] = {
    "Bob",     "Alice",  "Killer",   "Ranger", "Grunt",  "Fragger", "Doomguy", "Sarge",
    "Visor",   "Slash",  "Hellfire", "Raptor", "Viper",  "Ghost",   "Spike",   "Razor",
    "Nomad",   "Blaze",  "Reaper",   "Shadow", "Hunter", "Dragon",  "Tank",    "Cobra",
    "Frost",   "Storm",  "Wolf",     "Axeman", "Camper", "Newbie",  "player",  "unnamed",
    "Zap",     "Quaker", "Gibber",   "Mauler", "Vortex", "Havoc",   "Bishop",  "Jester",
    "Spider",  "Fury",   "Mongoose", "Thrash", "Pyro",   "Ogre",    "Scrag",   "Vore",
    "Nail",    "Pixel",  "Chainsaw", "Lurker", "Zealot", "Gremlin", "Moose",   "Bandit",
    "Phantom", "Rook",   "Talon",    "Wraith", "Baron",  "Kestrel", "Duke",    "Maverick",
};
const char* const kClanTags[] = {"[ABC]", "=X=", "{DM}", "-=", "(Q)", "xX", "|ok|", "<<", "*"};
const char* const kShortWords[] = {"Big", "Mr", "Dr", "the", "Lil", "Old", "Mad", "Red"};

// ---------------------------------------------------------------------------
// Output through one large buffer, written in large chunks.

class Sink {
 public:
  Sink(FILE* file, bool lf_only, const char* what)
      : file_(file), lf_only_(lf_only), what_(what), buffer_(kFlushAt + kSlack) {}

  void Add(std::string_view text) {
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void Add(char c) { buffer_[used_++] = c; }
  void AddNumber(long value) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%ld", value);
    Add(std::string_view(digits, n));
  }
  // printf's "%<width>i" / "%-<width>s" without the formatting machinery.
  void AddRight(long value, int width) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%*ld", width, value);
    Add(std::string_view(digits, n));
  }
  void AddLeft(std::string_view text, size_t width) {
    Add(text);
    for (size_t i = text.size(); i < width; ++i) Add(' ');
  }
  void AddHex(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : text) {
      buffer_[used_++] = kHex[c >> 4];
      buffer_[used_++] = kHex[c & 15];
    }
  }
  void EndLine() {
    if (!lf_only_) buffer_[used_++] = '\r';
    buffer_[used_++] = '\n';
    ++lines_;
    if (used_ >= kFlushAt) Flush();
  }
  void Flush() {
    if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
      std::fprintf(stderr, "genlog: cannot write the %s: %s\n", what_, std::strerror(errno));
      std::exit(1);
    }
    flushed_ += used_;
    used_ = 0;
  }
  uint64_t Bytes() const { return flushed_ + used_; }
  uint64_t Lines() const { return lines_; }

 private:
  static constexpr size_t kFlushAt = size_t{8} << 20;
  static constexpr size_t kSlack = size_t{1} << 16;  // far more than one line

  FILE* file_;
  bool lf_only_;
  const char* what_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  uint64_t flushed_ = 0;
  uint64_t lines_ = 0;
};

// ---------------------------------------------------------------------------
// What a reader of the example configuration makes of a line: the kill and
// suicide filters in list order, first match wins. Used to check the tables
// above against the messages they write.

struct Reading {
  int weapon = -1;  // -1: no filter matched; 0: counted apart
  std::string killer, victim;
};

Reading ReadDeath(std::string_view line) {
  Reading reading;
  for (const KillForm& form : kKillForms) {
    const std::string_view before = form.before, after = form.after;
    const size_t p1 = line.find(before);
    if (p1 == std::string_view::npos) continue;
    size_t back_end = line.size();
    if (!after.empty()) {
      const size_t p2 = line.find(after);
      if (p2 == std::string_view::npos) continue;
      back_end = p2;
    }
    const size_t back_start = p1 + before.size();
    if (back_end < back_start) continue;
    std::string front(line.substr(0, p1)), back(line.substr(back_start, back_end - back_start));
    if (front.empty() || back.empty()) break;  // not claimed: the suicide filters try it
    reading.weapon = form.weapon;
    reading.killer = form.killer_first ? front : back;
    reading.victim = form.killer_first ? back : front;
    return reading;
  }
  for (const OneNameForm& form : kSuicideForms) {
    const size_t p = line.find(form.text);
    if (p == std::string_view::npos || p == 0) continue;
    reading.weapon = form.group > kWeaponCount ? 0 : form.group;
    reading.killer = reading.victim = std::string(line.substr(0, p));
    return reading;
  }
  return reading;
}

// The texts a clean log keeps names, chat and noise apart from.
std::vector<std::string> ForbiddenTexts() {
  std::vector<std::string> texts;
  for (const KillForm& form : kKillForms) {
    texts.emplace_back(form.before);
    if (*form.after != '\0') texts.emplace_back(form.after);
  }
  for (const OneNameForm& form : kSuicideForms) texts.emplace_back(form.text);
  for (const OneNameForm& form : kSpecialForms) texts.emplace_back(form.text);
  for (std::string_view text : kShowlineTexts) texts.emplace_back(text);
  texts.emplace_back(kJoinText);
  texts.emplace_back(kPingHeading);
  return texts;
}

// Whether `text`, standing in `line` at [start, start + size), is overlapped
// by an occurrence of a forbidden text.
bool Overlapped(const std::vector<std::string>& forbidden, std::string_view line, size_t start,
                size_t size) {
  for (const std::string& text : forbidden) {
    for (size_t p = line.find(text); p != std::string_view::npos; p = line.find(text, p + 1)) {
      if (p < start + size && p + text.size() > start) return true;
    }
  }
  return false;
}

// Decides whether names and chat texts are clean: no forbidden text may
// overlap them in any place the log puts them. The places are the fixed
// texts that stand right before or right after a name (or the line's start
// or end). An occurrence that runs over a whole fixed text from one name
// into the next is excluded because no forbidden text holds a fixed text
// that stands between two names with bytes on both sides of it (checked
// once by SelfCheck).
class CleanCheck {
 public:
  CleanCheck() : forbidden_(ForbiddenTexts()) {
    lefts_ = {
        "",      " ",   "Satan's power deflects ", " renamed to ", "#1  ", "#10 ", "   0 ", "  87 ",
        "1203 ", "\x01"};
    rights_ = {"",
               "'s telefrag",
               ": ",
               " left the game with ",
               " renamed to ",
               " paused the game",
               " unpaused the game"};
    for (const KillForm& form : kKillForms) {
      lefts_.emplace_back(form.before);
      rights_.emplace_back(form.before);
      if (*form.after != '\0') rights_.emplace_back(form.after);
    }
    for (const OneNameForm& form : kSuicideForms) rights_.emplace_back(form.text);
    for (const OneNameForm& form : kSpecialForms) rights_.emplace_back(form.text);
    rights_.emplace_back(kJoinText);
    between_ = {" renamed to ", ": ", "> "};
    for (const KillForm& form : kKillForms) between_.emplace_back(form.before);
  }

  bool NameIsClean(std::string_view name) const {
    for (const std::string& text : forbidden_) {
      if (text.find(name) != std::string::npos) return false;
    }
    std::string line;
    for (const std::string& left : lefts_) {
      line.assign(left).append(name);
      if (Overlapped(forbidden_, line, left.size(), name.size())) return false;
    }
    for (const std::string& right : rights_) {
      line.assign(name).append(right);
      if (Overlapped(forbidden_, line, 0, name.size())) return false;
    }
    // A status line pads the name to 16 columns before the frags.
    line.assign(name).append(18 - name.size(), ' ').append("  5  0:01:02");
    return !Overlapped(forbidden_, line, 0, name.size());
  }

  bool PhraseIsClean(std::string_view phrase) const {
    for (std::string_view left : {": ", "> "}) {
      std::string line(left);
      line.append(phrase);
      if (Overlapped(forbidden_, line, left.size(), phrase.size())) return false;
    }
    return true;
  }

  // The fixed texts that stand between two names, or a name and a chat text.
  const std::vector<std::string>& between() const { return between_; }
  const std::vector<std::string>& forbidden() const { return forbidden_; }

 private:
  std::vector<std::string> forbidden_;
  std::vector<std::string> lefts_, rights_, between_;
};

void Fatal(const char* what) {
  std::fprintf(stderr, "genlog: internal check failed: %s\n", what);
  std::exit(3);
}

// The message tables must read back as meant, with plain names.
void SelfCheck(const CleanCheck& clean) {
  const std::string v = "Q", k = "Z";
  for (const KillForm& form : kKillForms) {
    const std::string& first = form.killer_first ? k : v;
    const std::string& second = form.killer_first ? v : k;
    const Reading r = ReadDeath(first + form.before + second + form.after);
    if (r.weapon != form.weapon || r.killer != k || r.victim != v) Fatal(form.before);
  }
  for (const OneNameForm& form : kSuicideForms) {
    const Reading r = ReadDeath(v + form.text);
    const int expected = form.group > kWeaponCount ? 0 : form.group;
    if (r.weapon != expected || r.killer != v || r.victim != v) Fatal(form.text);
  }
  std::vector<std::string> uncounted;
  for (const OneNameForm& form : kSpecialForms) uncounted.push_back(v + form.text);
  uncounted.push_back("Satan's power deflects " + v + "'s telefrag");
  uncounted.push_back(v + " left the game with -3 frags");
  uncounted.push_back(v + " renamed to " + k);
  uncounted.push_back(v + " paused the game");
  uncounted.push_back(v + " unpaused the game");
  for (const std::string& line : uncounted) {
    if (ReadDeath(line).weapon != -1) Fatal(line.c_str());
  }
  // No forbidden text holds a fixed text that stands between two names with
  // bytes on both sides of it.
  for (const std::string& text : clean.forbidden()) {
    for (const std::string& fixed : clean.between()) {
      for (size_t p = text.find(fixed); p != std::string::npos; p = text.find(fixed, p + 1)) {
        if (p > 0 && p + fixed.size() < text.size()) Fatal(fixed.c_str());
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The generator.

struct Options {
  uint64_t seed = 1;
  int levels = 3;
  int players = 8;
  int lines = 1000;
  uint64_t size = 0;
  bool lf_only = false;
  bool clean = false;
  bool nq_only = false;
  bool startup = true;
  const char* truth_path = nullptr;
  const char* out_path = nullptr;
};

struct Member {
  int identity;         // index into the name pool
  bool active = false;  // in the game now
  int frags = 0;
  int own_kills = 0;  // kills and self-kills this level: the total kills of the statistics
  int ping = 0;
};

enum Event {
  kKill,
  kSelfKill,
  kWorldDeath,
  kTeamkill,
  kSpeech,
  kTell,
  kServerSay,
  kPing,
  kStatus,
  kPickup,
  kItemNote,
  kEcho,
  kJoin,
  kLeave,
  kPause,
  kRename,
  kDeflect,
  kHazard,
  kEventCount
};
const uint32_t kEventWeights[kEventCount] = {380, 30, 45, 6,  120, 15, 3, 8, 2,
                                             260, 40, 30, 15, 5,   2,  2, 2, 5};

class LogWriter {
 public:
  LogWriter(const Options& options, FILE* log, FILE* truth)
      : options_(options),
        rng_(options.seed),
        log_(log, options.lf_only, "log"),
        truth_(truth, true, "truth file"),
        has_truth_(truth != nullptr),
        separator_(Separator()) {
    SelfCheck(clean_);
    for (const KillForm& form : kKillForms) {
      kill_pick_.Add(options.nq_only && form.qw_only ? 0 : form.weight);
    }
    for (const OneNameForm& form : kSuicideForms) {
      const bool usable = !(options.nq_only && form.qw_only);
      self_pick_.Add(usable && form.group <= kWeaponCount ? form.weight : 0);
      world_pick_.Add(usable && form.group > kWeaponCount ? form.weight : 0);
    }
    for (const OneNameForm& form : kSpecialForms) {
      teamkill_pick_.Add(options.nq_only && form.qw_only ? 0 : form.weight);
    }
    for (uint32_t weight : kEventWeights) event_pick_.Add(weight);
    for (const char* phrase : kPhrases) {
      if (!options.clean || clean_.PhraseIsClean(phrase)) phrases_.push_back(phrase);
    }
    owner_is_host_ = rng_.PerMille(500);
    hostname_ = owner_is_host_ ? "Frag Shack" : "QUAKE";
    MakeNamePool();
  }

  void Write() {
    if (options_.startup) WriteStartup();
    if (options_.size > 0) {
      // Levels grow when the size would otherwise need too many of them.
      while (log_.Bytes() < options_.size && level_number_ < kMaxLevels) {
        const uint64_t line_bytes =
            std::max<uint64_t>(1, log_.Bytes() / std::max<uint64_t>(1, log_.Lines()));
        const uint64_t levels_left = std::max(1, kSizeLevelBudget - level_number_);
        const uint64_t needed = (options_.size - log_.Bytes()) / line_bytes / levels_left + 1;
        WriteLevel(static_cast<int>(std::clamp<uint64_t>(needed, options_.lines, 1000000)));
      }
    } else {
      for (int i = 0; i < options_.levels; ++i) WriteLevel(options_.lines);
    }
    // A stray blank after the log's last line is never written.
    pending_blank_ = false;
    log_.Flush();
    if (has_truth_) truth_.Flush();
  }

 private:
  // ---- names

  std::string MakeName() {
    std::string name;
    const std::string_view word = Pick(kWords);
    switch (rng_.Below(20)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        name = word;
        break;
      case 7:
      case 8:
      case 9:
        name = std::string(Pick(kClanTags)) + std::string(word);
        break;
      case 10:
        name = std::to_string(rng_.Range(1, 9)) + std::string(word);
        break;
      case 11:
        name = std::string(word) + std::to_string(rng_.Range(0, 999));
        break;
      case 12:  // two words
        name = std::string(Pick(kShortWords)) + " " + std::string(word);
        break;
      case 13:  // a leading or a trailing blank
        name = rng_.PerMille(500) ? " " + std::string(word) : std::string(word) + " ";
        break;
      case 14:
      case 15:  // coloured letters
        for (char c : word) name += static_cast<char>(static_cast<unsigned char>(c) | 0x80);
        if (rng_.PerMille(300)) name[0] = word[0];
        break;
      case 16:  // gold brackets
        name = "\x10" + std::string(word) + "\x11";
        break;
      case 17: {  // gold digits, often with the gold 8 (byte 26)
        name = word;
        const int count = rng_.Range(1, 3);
        for (int i = 0; i < count; ++i) {
          name += static_cast<char>(18 + (rng_.PerMille(400) ? 8 : rng_.Below(10)));
        }
        break;
      }
      case 18:  // the glyph dot, or box and bar pieces
        name = rng_.PerMille(500) ? std::string(Pick(kShortWords)) + "\x1c" + std::string(word)
                                  : "\x80\x81" + std::string(word) + "\x82";
        break;
      default: {  // any glyph bytes at all
        const int count = rng_.Range(2, 8);
        for (int i = 0; i < count; ++i) name += static_cast<char>(0x80 + rng_.Below(128));
        break;
      }
    }
    if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
    return name;
  }

  bool NameIsUsable(const std::string& name) const {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    if (name.find_first_not_of(' ') == std::string::npos) return false;
    for (unsigned char c : name) {
      if (c == 0 || c == 1 || c == 2 || c == 10 || c == 13 || (c >= 29 && c <= 31)) return false;
    }
    if (!options_.clean) return true;
    if (static_cast<unsigned char>(name.back()) == 26) return false;
    return clean_.NameIsClean(name);
  }

  void MakeNamePool() {
    const int pool_size = options_.players + std::max(16, options_.players);
    if (!options_.clean) {
      for (const char* hazard : kHazardNames) {
        hazard_names_.emplace_back(hazard);
      }
    }
    while (static_cast<int>(pool_.size()) < pool_size) {
      std::string name = MakeName();
      if (!NameIsUsable(name)) continue;
      if (std::find(pool_.begin(), pool_.end(), name) != pool_.end()) continue;
      if (std::find(hazard_names_.begin(), hazard_names_.end(), name) != hazard_names_.end()) {
        continue;
      }
      pool_.push_back(std::move(name));
    }
    hazard_first_ = static_cast<int>(pool_.size());
    for (const std::string& hazard : hazard_names_) pool_.push_back(hazard);
  }

  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    return list[rng_.Below(N)];
  }

  const std::string& NameOf(const Member& member) const { return pool_[member.identity]; }

  // ---- lines

  // Starts a line; a stray blank left by the previous message comes first.
  // Returns whether it did.
  bool BeginLine() {
    if (!pending_blank_) return false;
    pending_blank_ = false;
    log_.Add(' ');
    return true;
  }

  void Line(std::string_view text) {
    BeginLine();
    log_.Add(text);
    log_.EndLine();
  }

  void Record(int weapon, bool killer_blank, std::string_view killer, bool victim_blank,
              std::string_view victim) {
    if (!has_truth_) return;
    truth_.AddNumber(level_number_);
    truth_.Add('\t');
    truth_.AddNumber(weapon);
    truth_.Add('\t');
    if (killer_blank) truth_.AddHex(" ");
    truth_.AddHex(killer);
    truth_.Add('\t');
    if (victim_blank) truth_.AddHex(" ");
    truth_.AddHex(victim);
    truth_.EndLine();
  }

  void LevelMarker(std::string_view title) {
    Line("\x02");
    Line(kVersionLine);
    Line("");
    Line(separator_);
    Line("");
    BeginLine();
    log_.Add('\x02');
    log_.Add(title);
    log_.EndLine();
    // The notify box's separator made the lone byte-2 line above a title.
    level_number_ += notify_pending_ ? 2 : 1;
    notify_pending_ = false;
  }

  void WriteStartup() {
    Line("Console initialized.");
    Line("IPX Initialized");
    Line("UDP Initialized");
    const int hour = rng_.Range(0, 23);
    log_.Add("Exe: ");
    log_.Add(static_cast<char>('0' + hour / 10));
    log_.Add(static_cast<char>('0' + hour % 10));
    log_.Add(rng_.PerMille(500) ? ":14:07 Jun 22 1996" : ":41:52 Aug  2 1996");
    log_.EndLine();
    Line(rng_.PerMille(500) ? " 8.0 megabyte heap" : "16.0 megabyte heap");
    Line("");
    Line("Sound Initialization");
    Line("Sound sampling rate: 11025");
    // Con_NotifyBox: "\n\n" separator "\n", the text, "Press a key.\n",
    // separator "\n".
    Line("");
    Line("");
    Line(separator_);
    Line("MSCDEX not loaded, music is");
    Line("disabled.  Use \"-nocdaudio\" if you");
    Line("wish to avoid this message in the");
    Line("future.  See README.TXT for help.");
    Line("Press a key.");
    Line(separator_);
    notify_pending_ = true;
    Line("execing quake.rc");
    Line("execing default.cfg");
    Line("execing config.cfg");
    Line(rng_.PerMille(500) ? "couldn't exec autoexec.cfg" : "execing autoexec.cfg");
    Line("3 demo(s) in loop");
    Line("Playing demo from demo1.dem.");
    LevelMarker("the Necropolis");
    const int demo_lines = rng_.Range(3, 10);
    for (int i = 0; i < demo_lines; ++i) Line(Pick(kPickups));
    if (owner_is_host_) {
      Line("]map dm3");
    } else {
      Line("]connect 192.168.0.2");
      Line("Connection accepted");
    }
  }

  // ---- one level

  void WriteLevel(int target_lines) {
    const MapInfo& map = kMaps[rng_.Below(sizeof kMaps / sizeof kMaps[0])];
    map_file_ = map.file;
    LevelMarker(rng_.PerMille(30) ? "" : map.title);
    const uint64_t first_line = log_.Lines();

    // The roster: the log's owner and others from the pool.
    const int most = std::min(options_.players, kMaxPlayersPerLevel);
    const int count = rng_.Range((most + 1) / 2, most);
    roster_.clear();
    in_roster_.assign(pool_.size(), false);
    AddMember(0);
    spare_names_ = kMaxPlayersPerLevel - count;
    bool hazard_allowed = count <= 15;
    while (static_cast<int>(roster_.size()) < count) {
      const int identity =
          1 + static_cast<int>(rng_.Below(static_cast<uint32_t>(pool_.size() - 1)));
      if (in_roster_[identity]) continue;
      if (identity >= hazard_first_) {
        if (!hazard_allowed || !rng_.PerMille(300)) continue;
        hazard_allowed = false;
        spare_names_ -= 3 * (count - 1);
      }
      AddMember(identity);
    }

    // NQ runs ClientConnect for every player as they spawn; the owner sees
    // those that finish loading after him, never himself.
    roster_[0].active = true;
    for (size_t i = 1; i < roster_.size(); ++i) {
      const uint32_t r = rng_.Below(100);
      if (r < 60) {
        Join(roster_[i]);
      } else if (r < 85) {
        roster_[i].active = true;  // was in before the owner
      }                            // else joins later
    }

    while (log_.Lines() - first_line < static_cast<uint64_t>(target_lines)) {
      WriteEvent(static_cast<Event>(event_pick_.Pick(rng_)));
    }
    if (rng_.PerMille(150)) {
      Member* member = RandomActive();
      if (member != nullptr) OneName(*member, kExitForm);
    }
  }

  void AddMember(int identity) {
    Member member;
    member.identity = identity;
    member.ping = rng_.PerMille(50) ? rng_.Range(400, 1500) : rng_.Range(25, 250);
    roster_.push_back(member);
    in_roster_[identity] = true;
  }

  Member* RandomActive() {
    for (int tries = 0; tries < 16; ++tries) {
      Member& member = roster_[rng_.Below(static_cast<uint32_t>(roster_.size()))];
      if (member.active) return &member;
    }
    for (Member& member : roster_) {
      if (member.active) return &member;
    }
    return nullptr;
  }

  // An active member that may still add to his total kills.
  Member* RandomScorer(const Member* other) {
    for (int tries = 0; tries < 16; ++tries) {
      Member& member = roster_[rng_.Below(static_cast<uint32_t>(roster_.size()))];
      if (member.active && &member != other && member.own_kills < kMaxOwnKillsPerLevel) {
        return &member;
      }
    }
    return nullptr;
  }

  Member* RandomActiveOtherThan(const Member* other) {
    for (int tries = 0; tries < 16; ++tries) {
      Member& member = roster_[rng_.Below(static_cast<uint32_t>(roster_.size()))];
      if (member.active && &member != other) return &member;
    }
    return nullptr;
  }

  void Join(Member& member) {
    BeginLine();
    log_.Add(NameOf(member));
    log_.Add(kJoinText);
    log_.EndLine();
    member.active = true;
    member.frags = 0;
  }

  void OneName(Member& member, std::string_view text) {
    BeginLine();
    log_.Add(NameOf(member));
    log_.Add(text);
    log_.EndLine();
  }

  void WriteEvent(Event event) {
    switch (event) {
      case kKill:
        if (WriteKill()) return;
        break;
      case kSelfKill:
      case kWorldDeath:
        if (WriteOwnDeath(event == kSelfKill ? self_pick_ : world_pick_)) return;
        break;
      case kTeamkill: {
        Member* member = RandomActive();
        if (member == nullptr) break;
        OneName(*member, kSpecialForms[teamkill_pick_.Pick(rng_)].text);
        --member->frags;
        return;
      }
      case kSpeech:
        WriteSpeech();
        return;
      case kTell: {
        Member* member = RandomActive();
        if (member == nullptr) break;
        ChatLine("", NameOf(*member), ": ", PickPhrase());
        return;
      }
      case kServerSay:
        ChatLine("\x01<", hostname_, "> ", PickPhrase());
        return;
      case kPing:
        WritePingBlock();
        return;
      case kStatus:
        WriteStatus();
        return;
      case kPickup:
        break;
      case kItemNote:
        Line(Pick(kItemNotes));
        return;
      case kEcho:
        Line(Pick(kEchoes));
        if (rng_.PerMille(100)) Line(Pick(kUnknownCommands));
        return;
      case kJoin:
        for (int tries = 0; tries < 4; ++tries) {
          Member& member = roster_[rng_.Below(static_cast<uint32_t>(roster_.size()))];
          if (!member.active) {
            Join(member);
            return;
          }
        }
        break;
      case kLeave: {
        Member* member = RandomActiveOtherThan(&roster_[0]);
        if (member == nullptr) break;
        BeginLine();
        log_.Add(NameOf(*member));
        log_.Add(" left the game with ");
        log_.AddNumber(member->frags);
        log_.Add(" frags");
        log_.EndLine();
        member->active = false;
        return;
      }
      case kPause: {
        Member* member = RandomActive();
        if (member == nullptr) break;
        OneName(*member, " paused the game");
        const int talk = rng_.Range(0, 2);
        for (int i = 0; i < talk; ++i) WriteSpeech();
        OneName(*member, " unpaused the game");
        return;
      }
      case kRename:
        if (WriteRename()) return;
        break;
      case kDeflect: {
        Member* member = RandomActive();
        if (member == nullptr) break;
        BeginLine();
        log_.Add("Satan's power deflects ");
        log_.Add(NameOf(*member));
        log_.Add("'s telefrag");
        log_.EndLine();
        --member->frags;
        return;
      }
      case kHazard:
        if (WriteHazard()) return;
        break;
      case kEventCount:
        break;
    }
    Line(Pick(kPickups));
  }

  bool WriteKill() {
    Member* killer = RandomScorer(nullptr);
    if (killer == nullptr) return false;
    Member* victim = RandomActiveOtherThan(killer);
    if (victim == nullptr) return false;
    const KillForm& form = kKillForms[kill_pick_.Pick(rng_)];
    const Member& first = form.killer_first ? *killer : *victim;
    const Member& second = form.killer_first ? *victim : *killer;
    const bool blank = BeginLine();
    log_.Add(NameOf(first));
    log_.Add(form.before);
    log_.Add(NameOf(second));
    log_.Add(form.after);
    log_.EndLine();
    Record(form.weapon, blank && form.killer_first, NameOf(*killer), blank && !form.killer_first,
           NameOf(*victim));
    ++killer->own_kills;
    if (form.after == std::string_view("'s Satan's power")) {
      --victim->frags;
    } else {
      ++killer->frags;
    }
    return true;
  }

  bool WriteOwnDeath(const WeightedPick& pick) {
    const OneNameForm& form = kSuicideForms[pick.Pick(rng_)];
    const bool stray_blank = form.text == kStrayBlankForm;
    // The stray blank gives the next line's first name a new form: one more
    // name for the level.
    if (stray_blank && spare_names_ == 0) return false;
    Member* member = RandomScorer(nullptr);
    if (member == nullptr) return false;
    if (form.text == kKillCommandForm && member == &roster_[0] && rng_.PerMille(500)) {
      Line("]kill");
    }
    const bool blank = BeginLine();
    log_.Add(NameOf(*member));
    log_.Add(form.text);
    log_.EndLine();
    const int weapon = form.group > kWeaponCount ? 0 : form.group;
    Record(weapon, blank, NameOf(*member), blank, NameOf(*member));
    ++member->own_kills;
    member->frags -= form.text == kKillCommandForm ? 2 : 1;
    if (stray_blank) {
      pending_blank_ = true;
      --spare_names_;
    }
    return true;
  }

  std::string_view PickPhrase() {
    return phrases_[rng_.Below(static_cast<uint32_t>(phrases_.size()))];
  }

  // A chat line as the engine builds it in a 64-byte buffer: at most 62
  // bytes before the line end.
  void ChatLine(std::string_view marker, std::string_view name, std::string_view colon,
                std::string_view text) {
    size_t room = 62;
    BeginLine();
    for (std::string_view part : {marker, name, colon, text}) {
      const size_t n = std::min(room, part.size());
      log_.Add(part.substr(0, n));
      room -= n;
    }
    log_.EndLine();
  }

  void WriteSpeech() {
    Member* member = RandomActive();
    if (member == nullptr) return;
    const std::string_view text = PickPhrase();
    if (member == &roster_[0] && rng_.PerMille(300)) {
      BeginLine();
      log_.Add(rng_.PerMille(700) ? "]say " : "]say_team ");
      log_.Add(text);
      log_.EndLine();
    }
    ChatLine("\x01", NameOf(*member), ": ", text);
  }

  void WritePingBlock() {
    if (rng_.PerMille(700)) Line("]ping");
    Line(kPingHeading);
    for (const Member& member : roster_) {
      if (!member.active) continue;
      int ping = 0;
      if (!(owner_is_host_ && &member == &roster_[0])) {
        ping = member.ping + rng_.Range(-member.ping / 5, member.ping / 5);
        ping = std::clamp(ping, 1, 9999);
      }
      BeginLine();
      log_.AddRight(ping, 4);
      log_.Add(' ');
      log_.Add(NameOf(member));
      log_.EndLine();
    }
    // A line that begins with a blank or a digit would continue the block
    // and give a reader an odd name; a clean log always ends the block with
    // a line that does not.
    if (options_.clean || spare_names_ == 0 || rng_.PerMille(500)) {
      Line(Pick(kPickups));
    } else {
      --spare_names_;
    }
  }

  void WriteStatus() {
    int active = 0;
    for (const Member& member : roster_) active += member.active ? 1 : 0;
    Line("]status");
    BeginLine();
    log_.Add("host:    ");
    log_.Add(hostname_);
    log_.EndLine();
    Line("version: 1.09");
    Line("tcp/ip:  192.168.0.2");
    BeginLine();
    log_.Add("map:     ");
    log_.Add(map_file_);
    log_.EndLine();
    BeginLine();
    log_.Add("players: ");
    log_.AddNumber(active);
    log_.Add(" active (16 max)");
    log_.EndLine();
    Line("");
    int slot = 0;
    for (const Member& member : roster_) {
      ++slot;
      if (!member.active) continue;
      log_.Add('#');
      log_.AddNumber(slot);
      if (slot < 10) log_.Add(' ');
      log_.Add(' ');
      log_.AddLeft(NameOf(member), 16);
      log_.Add("  ");
      log_.AddRight(member.frags, 3);
      log_.Add("  ");
      const int seconds = rng_.Range(10, 3000);
      log_.AddRight(seconds / 3600, 2);
      log_.Add(':');
      log_.Add(static_cast<char>('0' + seconds / 600 % 6));
      log_.Add(static_cast<char>('0' + seconds / 60 % 10));
      log_.Add(':');
      log_.Add(static_cast<char>('0' + seconds % 60 / 10));
      log_.Add(static_cast<char>('0' + seconds % 10));
      log_.EndLine();
      log_.Add("   192.168.0.");
      log_.AddNumber(10 + slot);
      log_.Add(":26000");
      log_.EndLine();
    }
  }

  // "%s renamed to %s" reaches the console of the server only, so only the
  // log of a host that plays on his own server shows it.
  bool WriteRename() {
    if (!owner_is_host_ || spare_names_ == 0) return false;
    Member* member = RandomActiveOtherThan(&roster_[0]);
    if (member == nullptr) return false;
    const int identity = 1 + static_cast<int>(rng_.Below(static_cast<uint32_t>(hazard_first_ - 1)));
    if (in_roster_[identity]) return false;
    BeginLine();
    log_.Add(NameOf(*member));
    log_.Add(" renamed to ");
    log_.Add(pool_[identity]);
    log_.EndLine();
    member->identity = identity;
    in_roster_[identity] = true;
    --spare_names_;
    return true;
  }

  // Chat that a reader takes for something else. It can register two odd
  // names.
  bool WriteHazard() {
    if (options_.clean || spare_names_ < 2) return false;
    Member* speaker = RandomActive();
    Member* other = RandomActiveOtherThan(speaker);
    if (speaker == nullptr || other == nullptr) return false;
    const char* phrase = Pick(kHazardPhrases);
    std::string text = phrase;
    const size_t mark = text.find("%s");
    if (mark != std::string::npos) text.replace(mark, 2, NameOf(*other));
    ChatLine("", NameOf(*speaker), ": ", text);
    spare_names_ -= 2;
    return true;
  }

  const Options& options_;
  Rng rng_;
  Sink log_;
  Sink truth_;
  bool has_truth_;
  CleanCheck clean_;
  const std::string separator_;

  WeightedPick event_pick_, kill_pick_, self_pick_, world_pick_, teamkill_pick_;
  std::vector<std::string_view> phrases_;
  std::vector<std::string> pool_;  // pool_[0] is the log's owner
  std::vector<std::string> hazard_names_;
  int hazard_first_ = 0;  // pool_ from here on: hazard names
  bool owner_is_host_ = false;
  std::string_view hostname_;

  int level_number_ = 0;  // as fragsum numbers the levels
  bool notify_pending_ = false;
  bool pending_blank_ = false;
  std::string_view map_file_;
  std::vector<Member> roster_;
  std::vector<bool> in_roster_;
  int spare_names_ = 0;  // names the level may still gain beyond its roster
};

// ---------------------------------------------------------------------------

void Usage(FILE* to) {
  std::fputs(
      "usage: genlog [--seed N] [--levels N] [--players N] [--lines N] [--size BYTES]\n"
      "              [--lf] [--clean] [--nq] [--no-startup] [--truth FILE] [-o FILE]\n"
      "Writes a deterministic game console log: the same options and seed give the\n"
      "same bytes on every host.\n"
      "\n"
      "  --seed N       seed of the random numbers (default 1)\n"
      "  --levels N     number of deathmatch levels (default 3)\n"
      "  --players N    most players in one level, 1 to 100 (default 8); each level\n"
      "                 has between half of them and all of them\n"
      "  --lines N      lines per deathmatch level, about (default 1000)\n"
      "  --size BYTES   add levels until the log holds at least BYTES bytes\n"
      "                 (overrides --levels); for big sizes the levels grow so that\n"
      "                 their number stays below 32000\n"
      "  --lf           end lines with LF alone (default CR LF, as DOS and Windows)\n"
      "  --clean        keep names, chat and noise apart from every text of the\n"
      "                 example configuration, so the truth file holds exactly;\n"
      "                 names then never end in byte 26, and a ping block is always\n"
      "                 followed by a line that ends it\n"
      "  --nq           only the messages Quake 1.06 (NetQuake) prints; without it\n"
      "                 the QuakeWorld messages of the configuration come too\n"
      "  --no-startup   no start-up lines, notify box or demo level\n"
      "  --truth FILE   write the truth file: one line per kill or death that the\n"
      "                 example configuration counts (level, weapon, killer and\n"
      "                 victim in hex, tab-separated; see the top of genlog.cpp)\n"
      "  -o FILE        the log (default: standard output)\n"
      "  -h, --help     this text\n"
      "\n"
      "Example: genlog --size 100000000 -o qconsole.log (a log of about 100 MB)\n",
      to);
}

uint64_t NumberArgument(const char* option, const char* text, uint64_t lo, uint64_t hi) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || *text == '-' || value < lo || value > hi) {
    std::fprintf(stderr, "genlog: %s wants a number from %llu to %llu, not \"%s\"\n", option,
                 static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi), text);
    std::exit(2);
  }
  return value;
}

FILE* OpenOutput(const char* path, const char* what) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "genlog: cannot create the %s %s: %s\n", what, path, std::strerror(errno));
    std::exit(1);
  }
  return file;
}

void Close(FILE* file, const char* what) {
  if (std::fclose(file) != 0) {
    std::fprintf(stderr, "genlog: cannot write the %s: %s\n", what, std::strerror(errno));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  enum { kSeed = 256, kLevels, kPlayers, kLines, kSize, kLf, kClean, kNq, kNoStartup, kTruth };
  static const option kLongOptions[] = {
      {"seed", required_argument, nullptr, kSeed},
      {"levels", required_argument, nullptr, kLevels},
      {"players", required_argument, nullptr, kPlayers},
      {"lines", required_argument, nullptr, kLines},
      {"size", required_argument, nullptr, kSize},
      {"lf", no_argument, nullptr, kLf},
      {"clean", no_argument, nullptr, kClean},
      {"nq", no_argument, nullptr, kNq},
      {"no-startup", no_argument, nullptr, kNoStartup},
      {"truth", required_argument, nullptr, kTruth},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  int c;
  while ((c = getopt_long(argc, argv, "ho:", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case kSeed:
        options.seed = NumberArgument("--seed", optarg, 0, UINT64_MAX);
        break;
      case kLevels:
        options.levels = static_cast<int>(NumberArgument("--levels", optarg, 0, kMaxLevels));
        break;
      case kPlayers:
        options.players =
            static_cast<int>(NumberArgument("--players", optarg, 1, kMaxPlayersPerLevel));
        break;
      case kLines:
        options.lines = static_cast<int>(NumberArgument("--lines", optarg, 1, 1000000));
        break;
      case kSize:
        options.size = NumberArgument("--size", optarg, 1, uint64_t{1} << 40);
        break;
      case kLf:
        options.lf_only = true;
        break;
      case kClean:
        options.clean = true;
        break;
      case kNq:
        options.nq_only = true;
        break;
      case kNoStartup:
        options.startup = false;
        break;
      case kTruth:
        options.truth_path = optarg;
        break;
      case 'o':
        options.out_path = optarg;
        break;
      case 'h':
        Usage(stdout);
        return 0;
      default:
        Usage(stderr);
        return 2;
    }
  }
  if (optind != argc) {
    Usage(stderr);
    return 2;
  }
  if (options.levels + (options.startup ? 2 : 0) > kMaxLevels) {
    std::fprintf(stderr, "genlog: at most %d levels\n", kMaxLevels - 2);
    return 2;
  }

  FILE* log = options.out_path != nullptr ? OpenOutput(options.out_path, "log") : stdout;
  FILE* truth =
      options.truth_path != nullptr ? OpenOutput(options.truth_path, "truth file") : nullptr;
  {
    LogWriter writer(options, log, truth);
    writer.Write();
  }
  Close(log, "log");
  if (truth != nullptr) Close(truth, "truth file");
  return 0;
}
