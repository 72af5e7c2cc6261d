#include "run/run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/configuration.h"
#include "base/clock.h"
#include "base/failure.h"
#include "run/level_boundary.h"
#include "base/number_forms.h"
#include "run/run_state.h"
#include "base/screen.h"
#include "base/text_ops.h"
#include "html/level_report.h"
#include "recognise/chat_recognisers.h"
#include "recognise/filter_search.h"
#include "recognise/kill_recognisers.h"
#include "recognise/level_tables.h"
#include "recognise/ping_block.h"
#include "recognise/player_registry.h"
#include "recognise/special_filters.h"

namespace fragsum {

namespace {

const char kBannerLine[] = "Fragsum - By Vorlesk - 21/12/1997 (1.05)";
const std::string kRuleLine(60, '-');
const char kDefaultLogName[] = "qconsole.log";

// Everything one run works on.
struct Run {
  Configuration config;
  LevelTables tables;
  RunState state;
  Clock* clock = nullptr;
  Screen* screen = nullptr;
  float today = 0;
  double start_seconds = 0;  // the clock when the counting pass began
  bool log_decided = false;  // LogFileName has been decided
  std::string line;          // the current line, reused for every line
};

// The help switches: " -H", " /H" or " /?" anywhere in the tail, or one of
// them (or "--HELP") as the whole first word.
bool WantsHelp(const std::string& tail) {
  for (const char* sw : {" -H", " /H", " /?"}) {
    if (Contains(tail, sw)) return true;
  }
  std::string first = tail.substr(0, tail.find(' '));
  return first == "-H" || first == "/H" || first == "/?" || first == "--HELP";
}

void WriteHelp(Screen& screen) {
  screen.WriteLine({kBannerLine});
  screen.WriteLine({kRuleLine});
  screen.WriteLine({"Command syntax: FRAGSUM <file>"});
  screen.WriteLine({"where <file> is the name of the quake console file."});
  screen.WriteLine({"fragsum.ini must also be in the same directory as fragsum"});
}

void WriteBanner(Run& run) {
  run.screen->Locate(1, 1);
  run.screen->WriteLine({kBannerLine});
  run.screen->WriteLine({kRuleLine});
  run.screen->WriteLine({"Processing file >", run.state.LogFileName, "<"});
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The first entry of `dir` (in byte order) whose name equals `name` when both
// are upper-cased, and which is not a directory; empty when none.
std::string FindCaseInsensitive(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string wanted = UpperCase(name);
  std::vector<std::string> matches;
  while (dirent* entry = ::readdir(d)) {
    std::string entry_name = entry->d_name;
    if (UpperCase(entry_name) == wanted) matches.push_back(entry_name);
  }
  ::closedir(d);
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) {
    std::string path = dir.empty() ? match : dir + "/" + match;
    if (IsRegularFile(path)) return path;
  }
  return {};
}

// Splits `path` at its last "/" into directory and name.
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir.clear();
    name = path;
  } else {
    dir = path.substr(0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
  }
}

std::string InWorkDir(const Run& run, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return run.state.Path(path);
}

// The file on disk for the log name as typed: the name as typed, then upper
// case, then a case-insensitive match in its directory.
std::string FindLogFile(const Run& run, const std::string& typed) {
  for (const std::string& candidate : {typed, UpperCase(typed)}) {
    std::string path = InWorkDir(run, candidate);
    if (IsRegularFile(path)) return path;
  }
  std::string dir, name;
  SplitPath(InWorkDir(run, typed), dir, name);
  std::string match = FindCaseInsensitive(dir, name);
  if (match.empty()) Fail(kFileNotFound, InWorkDir(run, typed) + ": no such file");
  return match;
}

std::string FindConfigurationFile(const Run& run) {
  std::string exact = run.state.Path("fragsum.ini");
  if (IsRegularFile(exact)) return exact;
  std::string match = FindCaseInsensitive(run.state.work_dir, "fragsum.ini");
  // As for the log, a directory of that name is no configuration.
  if (match.empty()) Fail(kFileNotFound, exact + ": no such file");
  return match;
}

}  // namespace

// The page file prefix for a log file name.
std::string PrefixForLogName(const std::string& file_name) {
  size_t sep = file_name.find_last_of("\\/");
  std::string name = sep == std::string::npos ? file_name : file_name.substr(sep + 1);
  if (UpperCase(name) == "QCONSOLE.LOG") return "level";
  std::string cut = name.substr(0, name.find('.'));
  cut = cut.substr(0, 5);
  if (name.size() > 12 || cut.empty()) return "";
  return cut;
}

namespace {

void DecideLogFile(Run& run, const std::string& tail, const std::string& tail_as_typed) {
  size_t blank = tail.find(' ');
  std::string name = blank == std::string::npos ? tail : tail.substr(blank + 1);
  std::string typed = blank == std::string::npos ? tail_as_typed : tail_as_typed.substr(blank + 1);
  RunState& state = run.state;
  if (name.empty()) {
    state.LogFileName = kDefaultLogName;
    typed = kDefaultLogName;
  } else {
    state.LogFileName = name;
  }
  run.log_decided = true;
  state.PageFilePrefix = "level";
  if (state.LogFileName != kDefaultLogName) {
    state.PageFilePrefix = PrefixForLogName(state.LogFileName);
    if (state.PageFilePrefix.empty()) state.PageFilePrefix = "level";
  }
  state.log_path = FindLogFile(run, typed);
}

void PreCount(Run& run) {
  RunState& state = run.state;
  state.log.Open(state.log_path, EndByteRule::kEndAtLast26);
  // Every separator holds a run of bar bytes, which few other lines hold:
  // only the lines around a bar byte are looked at.
  const int64_t count = state.log.CountLinesWith(kLevelBarByte, IsLevelSeparator);
  state.log.Close();
  state.LevelCount = count == 0 ? 1 : Check16(count);
  state.LevelTable.assign(static_cast<size_t>(state.LevelCount) + 1, LevelEntry{});
}

void StartPass(Run& run, Pass pass) {
  run.state.pass = pass;
  run.state.LevelIndex = -1;
  run.tables.PlayerCount = 0;
  run.tables.player_index.clear();
  run.tables.html_names = pass == Pass::kWriting;
  run.state.log.Open(run.state.log_path, EndByteRule::kEndAtLast26);
}

// The recognisers of both passes, in chain order; the first that claims the
// current line gives the result.
int16_t OfferToRecognisers(Run& run) {
  const std::string& line = run.line;
  int16_t result = RecogniseSpeech(line, run.config, run.state);
  if (result == 0) result = RecogniseJoin(line, run.config, run.tables);
  if (result == 0) result = RecogniseDeath(line, run.config, run.tables, run.state);
  if (result == 0) result = RecogniseSuicide(line, run.config, run.tables, run.state);
  if (result == 0) result = RecogniseSpecial(line, run.config, run.tables, run.state);
  return result;
}

void CountingPass(Run& run) {
  RunState& state = run.state;
  LevelTables& tables = run.tables;
  std::string& line = run.line;
  StartPass(run, Pass::kCounting);
  while (!state.log.AtEnd()) {
    state.log.ReadLine(line);
    if (line.empty()) continue;
    int16_t result = RecogniseLevelBoundary(line, tables, state);
    if (result != 0) {
      run.screen->Locate(9, 1);
      run.screen->WriteLine({"Counting Players on level :", IntPrint(state.LevelIndex), "/ ",
                             IntPrint(state.LevelCount)});
    }
    if (state.LevelIndex < 0) continue;
    ReadPingBlock(line, run.config, tables, state);
    if (result == 0) result = OfferToRecognisers(run);
  }
  if (state.LevelIndex >= 0) state.LevelTable[state.LevelIndex].player_count = tables.PlayerCount;
  state.log.Close();
}

void BetweenPasses(Run& run) {
  // An existing directory is fine; one that cannot be made shows up when the
  // first file inside it is opened.
  ::mkdir(run.state.Path("html").c_str(), 0777);
  ::mkdir(run.state.Path("plrdata").c_str(), 0777);
  run.screen->Clear();
  if (run.config.Has(kPlayerFile)) {
    run.state.players.Open(run.state.Path("plrdata/players.dat"), run.today);
  }
  WriteBanner(run);
}

// The progress line of the current level.
void WriteProgress(Run& run) {
  RunState& state = run.state;
  float n = state.LevelLineNumber;
  // Whole numbers below ten million print like integers; formatting them as
  // integers spares the float digit rules on every claimed line.
  std::string number = n < 1e7f ? IntPrint(static_cast<int64_t>(n)) : FloatPrint(n);
  run.screen->Locate(state.LevelIndex % 16 + 4, 1);
  run.screen->SetProgressWrites(true);
  run.screen->WriteLine(
      {state.LevelTable[state.LevelIndex].name, " - line:", number, "          "});
  run.screen->SetProgressWrites(false);
}

void WritingPass(Run& run) {
  RunState& state = run.state;
  const Configuration& config = run.config;
  LevelTables& tables = run.tables;
  std::string& line = run.line;
  StartPass(run, Pass::kWriting);
  if (config.Has(kOutFile)) state.out.Create(state.Path("html/" + state.PageFilePrefix + "OUT.txt"));
  while (!state.log.AtEnd()) {
    state.log.ReadLine(line);
    if (line.empty()) continue;
    int16_t result = RecogniseLevelBoundary(line, tables, state);
    if (state.LevelIndex < 0) continue;
    if (result != 0) StartLevel(config, tables, state);
    state.LevelLineNumber += 1.0f;
    ReadPingBlock(line, config, tables, state);
    if (result == 0) result = OfferToRecognisers(run);
    if (result == 0) result = RecogniseShowline(line, config, state);
    if (result == 0) result = RecogniseChat(line, config, state);
    if (result != 0) {
      WriteProgress(run);
    } else if (config.Has(kOutFile)) {
      state.out.WriteLine(line);
    }
  }
}

void CloseAllQuietly(RunState& state) {
  state.log.Close();
  state.page.CloseQuietly();
  state.out.CloseQuietly();
  state.showline_out.CloseQuietly();
  state.showline_in.Close();
  state.players.CloseQuietly();
}

void RemoveTemporaryFile(Run& run, const char* name) {
  std::string path = run.state.Path(name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) FailForErrno(errno, false, path);
}

void Finish(Run& run) {
  RunState& state = run.state;
  bool any_level = state.LevelIndex >= 0;
  state.LevelIndex = Check16(int64_t{state.LevelIndex} + 1);
  if (any_level) WriteLevelReport(run.config, run.tables, state);
  state.page.Close();
  state.page.RemoveSpare();
  state.out.Close();
  state.players.Close();

  double elapsed = run.clock->Seconds() - run.start_seconds;
  float shown = static_cast<float>(std::nearbyint(elapsed * 100.0) / 100.0);
  run.screen->Clear();
  run.screen->Locate(1, 1);
  run.screen->WriteLine({kBannerLine});
  run.screen->WriteLine({kRuleLine});
  run.screen->LineEnd();
  run.screen->WriteLine({"DONE! (With timer value of :", FloatPrint(shown), ")"});

  state.log.Close();
  state.showline_out.Close();
  state.showline_in.Close();
  if (run.config.Has(kLevelStats)) RemoveTemporaryFile(run, "killdata.tmp");
  if (run.config.Has(kRankings)) RemoveTemporaryFile(run, "tempdata.tmp");
  if (run.config.Has(kShowline)) RemoveTemporaryFile(run, "showline.tmp");
  if (!any_level) run.screen->WriteLine({"No level found in ", state.LogFileName, "."});
}

// The error handler: closes every file and writes the message of the failure.
int HandleFailure(Run& run, const Failure& failure, std::FILE* err) {
  CloseAllQuietly(run.state);
  Screen& screen = *run.screen;
  if (failure.number == kConfigurationMessage) {
    screen.WriteLine({failure.detail});
  } else if (failure.number == kFileNotFound) {
    if (!run.log_decided) {
      screen.WriteLine({"Cannot find FRAGSUM.INI"});
    } else {
      screen.WriteLine({"File ", UpperCase(run.state.LogFileName), " not found."});
    }
  } else {
    screen.WriteLine({"Unrecoverable error--", IntPrint(failure.number)});
  }
  if (err != nullptr && failure.number != kConfigurationMessage && !failure.detail.empty()) {
    std::fprintf(err, "fragsum: %s\n", failure.detail.c_str());
  }
  screen.Finish();
  return 1;
}

}  // namespace

int RunFragsum(const std::string& command_tail, RunEnvironment& env) {
  SystemClock system_clock;
  Screen screen(env.screen_sink);
  Run run;
  run.clock = env.clock != nullptr ? env.clock : &system_clock;
  run.screen = &screen;
  run.state.work_dir = env.work_dir;
  run.state.screen = &screen;

  size_t start = command_tail.find_first_not_of(' ');
  std::string tail_as_typed = start == std::string::npos ? "" : command_tail.substr(start);
  std::string tail = UpperCase(tail_as_typed);
  if (WantsHelp(tail)) {
    WriteHelp(screen);
    screen.Finish();
    return 0;
  }

  try {
    try {
      run.today = TodayDayNumber(run.clock->DateText());
      screen.Clear();
      std::string ini = FindConfigurationFile(run);
      CountConfiguration(ini, run.config, screen);
      AllocateTables(run.config, run.tables);
      LoadConfiguration(ini, run.config);
      PrepareFilterSearch(run.config);
      DecideLogFile(run, tail, tail_as_typed);
      PreCount(run);
      WriteBanner(run);
      run.start_seconds = run.clock->Seconds();
      run.state.StartTime = static_cast<float>(run.start_seconds);
      CountingPass(run);
      BetweenPasses(run);
      WritingPass(run);
      Finish(run);
    } catch (const std::bad_alloc&) {
      Fail(kOutOfMemory, "out of memory");
    } catch (const std::length_error&) {
      Fail(kOutOfMemory, "out of memory");
    }
  } catch (const Failure& failure) {
    return HandleFailure(run, failure, env.err);
  }
  screen.Finish();
  return 0;
}

}  // namespace fragsum
