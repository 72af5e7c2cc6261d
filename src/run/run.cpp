#include "run/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/failure.h"
#include "base/number_forms.h"
#include "base/screen.h"
#include "base/spare_files.h"
#include "base/stop_signal.h"
#include "base/stream_input.h"
#include "base/text_ops.h"
#include "config/config_file.h"
#include "config/configuration.h"
#include "history/history_read.h"
#include "history/history_writer.h"
#include "history/nights_page.h"
#include "html/level_data.h"
#include "html/level_report.h"
#include "html/overview_page.h"
#include "html/page_names.h"
#include "html/ratings_page.h"
#include "recognise/filter_search.h"
#include "recognise/level_tables.h"
#include "run/book_once.h"
#include "run/disk_room.h"
#include "run/folder_locks.h"
#include "run/history_pages.h"
#include "run/level_boundary.h"
#include "run/level_committer.h"
#include "run/level_effects.h"
#include "run/level_lines.h"
#include "run/night_outputs.h"
#include "run/run_state.h"
#include "run/stale_spares.h"
#include "run/streamed_log.h"
#include "run/thread_folders.h"
#include "run/worker_count.h"

namespace fragsum {

namespace {

const char kBannerLine[] = "Fragsum - By Vorlesk - 21/12/1997 (1.05)";
const std::string kRuleLine(60, '-');
const char kDefaultLogName[] = "qconsole.log";
const char kVersion[] = FRAGSUM_VERSION;

// Everything one run works on.
struct Run {
  Configuration config;
  LevelTables tables;
  RunState state;
  Clock* clock = nullptr;
  Screen* screen = nullptr;
  const RunEnvironment* env = nullptr;
  std::function<void()> log_closed;
  std::string date_text;  // the date of the run, "MM-DD-YYYY"
  float today = 0;
  double start_seconds = 0;  // the clock when the counting pass began
  bool log_decided = false;  // LogFileName has been decided
  // The counting pass found no level: the run writes no file (no page, no
  // OUT.txt, no player file or record of bookings), and says so at its end.
  bool no_level = false;
  bool folder_locked = false;  // the run holds the lock on its folder
  // The files of the finished run are being put in place: a failure from
  // now on drops the bookings instead of writing them.
  bool finish_begun = false;
  StopSignalHandlers* stop_signals = nullptr;
  std::string ini_path;      // the configuration file read
  bool log_from_standard_input = false;  // the log is named "-"
  std::string log_named_path;  // the log as named, for messages (log_path may be its copy)
  bool log_copy_made = false;  // logcopy.tmp has been made by this run
  // Folders that could not be made, each with the host's reason: a failure
  // on a file inside one names the folder on stderr.
  std::vector<std::pair<std::string, std::string>> unmade_folders;
  std::FILE* err = nullptr;
  std::string line;  // the current line, reused for every line
  int threads = 1;   // threads that read levels; 1 reads them in turn
  // With the history: the players with a page of their own, whose names
  // the overview links.
  PlayerLinks player_links;
  // The finish made html/players for the pages of the players.
  bool players_folder_made = false;
  HostEnvironment host;  // read once at the start
  // plrdata/history.db, with the history on.
  std::unique_ptr<HistoryWriter> history;
  std::string history_config;  // logs.config for this run's configuration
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

// The version switch: "--VERSION" or "-V" as the whole first word.
bool WantsVersion(const std::string& tail) {
  std::string first = tail.substr(0, tail.find(' '));
  return first == "--VERSION" || first == "-V";
}

void WriteHelp(Screen& screen) {
  screen.WriteLine({kBannerLine});
  screen.WriteLine({kRuleLine});
  screen.WriteLine({"Command syntax: FRAGSUM <file>"});
  screen.WriteLine({"where <file> is the name of the quake console file."});
  screen.WriteLine({"fragsum.ini must also be in the same directory as fragsum"});
  screen.WriteLine({"FRAGSUM --version (or -V) prints the version."});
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
  state.levels.PageFilePrefix = "level";
  if (state.LogFileName != kDefaultLogName) {
    state.levels.PageFilePrefix = PrefixForLogName(state.LogFileName);
    if (state.levels.PageFilePrefix.empty()) state.levels.PageFilePrefix = "level";
  }
  if (typed == kStandardInputName) {
    // The standard input names its pages as the default log does.
    state.levels.PageFilePrefix = "level";
    run.log_from_standard_input = true;
    run.log_named_path = kStandardInputName;
    return;
  }
  state.log_path = FindLogFile(run, typed);
  run.log_named_path = state.log_path;
}

// A log that can be read only once (the standard input, a pipe, a FIFO, a
// character device) is copied whole first; the run then reads the copy.
void CopyLogWhenStreamed(Run& run) {
  RunState& state = run.state;
  if (!run.log_from_standard_input && !IsStreamInput(state.log_path)) return;
  run.log_copy_made = true;
  CopyStreamedLog(state.log_path, run.log_from_standard_input, state.Path(kLogCopyName));
  state.log_path = state.Path(kLogCopyName);
}

// The copy of a streamed log is removed however the run ends.
class LogCopyRemover {
 public:
  explicit LogCopyRemover(const Run& run) : run_(run) {}
  ~LogCopyRemover() {
    if (run_.log_copy_made) ::unlink(run_.state.Path(kLogCopyName).c_str());
  }
  LogCopyRemover(const LogCopyRemover&) = delete;
  LogCopyRemover& operator=(const LogCopyRemover&) = delete;

 private:
  const Run& run_;
};

// Whether `name` is a page name of the run: the prefix, a page number in
// bare form and `ext` (".htm" for a page, ".json" for its data).
bool IsPageName(const std::string& name, const std::string& prefix, const std::string& ext) {
  if (name.size() <= prefix.size() + ext.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - ext.size(), ext.size(), ext) != 0) {
    return false;
  }
  const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
  if (number[0] == '0') return false;
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Refuses a log that is one of the files the run writes (the same file by
// device and inode, so also through a link): the run would delete or cut its
// own input. Nothing has been written when it is refused.
void RefuseOwnFileAsLog(const Run& run) {
  const RunState& state = run.state;
  if (run.log_from_standard_input) return;
  struct stat log;
  if (::stat(state.log_path.c_str(), &log) != 0) return;  // the pre-count reports it
  const std::string& prefix = state.levels.PageFilePrefix;
  std::vector<std::string> own = {kLogCopyName, "killdata.tmp",        "tempdata.tmp",
                                  "showline.tmp",        "html/" + prefix + "OUT.txt",
                                  "html/ratings.htm",    "html/ratings.new",
                                  "plrdata/players.dat", "plrdata/players.dat.new",
                                  "html/" + OverviewPageName(prefix), "html/" + prefix + "index.new",
                                  "html/players.json",   "html/players.new",
                                  "plrdata/booked.dat",  "plrdata/booked.dat.new",
                                  NightDataName(prefix), NightDataSpareName(prefix)};
  // The old files the finish keeps while it renames the new ones in.
  for (const std::string& kept : {std::string("html/ratings.htm"), "html/" + OverviewPageName(prefix),
                                 std::string("html/players.json"), NightDataName(prefix),
                                 std::string("plrdata/players.dat"), std::string("plrdata/booked.dat")}) {
    own.push_back(SpareFiles::KeptPathOf(kept));
  }
  if (run.config.HistoryOn()) {
    for (const char* name : {"plrdata/history.db", "plrdata/history.db-wal", "plrdata/history.db-shm",
                             "html/nights.htm", "html/nights.htm.new", "html/nights.json",
                             "html/nights.json.new", "html/nights.htm.old", "html/nights.json.old"}) {
      own.push_back(name);
    }
  }
  if (DIR* d = ::opendir(state.Path("html").c_str())) {
    while (dirent* entry = ::readdir(d)) {
      const bool summary = run.config.HistoryOn() && (IsPageName(entry->d_name, prefix, "s.htm") ||
                                                      IsPageName(entry->d_name, prefix, "s.new") ||
                                                      IsPageName(entry->d_name, prefix, "s.htm.old"));
      if (IsPageName(entry->d_name, prefix, ".htm") || IsPageName(entry->d_name, prefix, ".json") ||
          IsPageName(entry->d_name, prefix, ".json.new") || summary) {
        own.push_back(std::string("html/") + entry->d_name);
      }
    }
    ::closedir(d);
  }
  // The player pages, html/players/<id>.htm, with their spares.
  if (DIR* d = run.config.HistoryOn() ? ::opendir(state.Path("html/players").c_str()) : nullptr) {
    while (dirent* entry = ::readdir(d)) {
      if (IsPageName(entry->d_name, "", ".htm") || IsPageName(entry->d_name, "", ".new") ||
          IsPageName(entry->d_name, "", ".htm.old")) {
        own.push_back(std::string("html/players/") + entry->d_name);
      }
    }
    ::closedir(d);
  }
  for (const std::string& name : own) {
    struct stat st;
    const std::string path = state.Path(name);
    if (::stat(path.c_str(), &st) == 0 && st.st_dev == log.st_dev && st.st_ino == log.st_ino) {
      Fail(kLogIsOwnFile, state.log_path + ": the same file as " + path +
                              ", which this run writes; nothing was written");
    }
  }
}

// A players.dat.new that an earlier run left (killed while it wrote the
// file), and the old players.dat it kept as players.dat.old (killed after
// its renames, before it removed the old files), are removed by every run
// that holds the folder, also by one that books nothing. A directory there
// stops only a run that keeps the player file.
void RemoveStalePlayersSpare(const Run& run) {
  for (const std::string& spare : {run.state.Path("plrdata/players.dat.new"),
                                   SpareFiles::KeptPathOf(run.state.Path("plrdata/players.dat"))}) {
    struct stat st;
    if (!run.config.Has(kPlayerFile) && ::lstat(spare.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      continue;
    }
    RemoveStaleSpare(spare);
  }
}

void PreCount(Run& run) {
  RunState& state = run.state;
  state.log.Open(state.log_path, EndByteRule::kEndAtLast26);
  state.log.AnswerStopSignals();
  state.log_length = state.log.opened_length();
  CheckForStop();
  // Every separator holds a run of bar bytes, which few other lines hold:
  // only the lines around a bar byte are looked at.
  state.separator_starts.clear();
  const int64_t count =
      state.log.CountLinesWith(kLevelBarByte, IsLevelSeparator, &state.separator_starts);
  CheckForStop();
  state.log.Close();
  if (run.log_closed) run.log_closed();
  state.levels.LevelCount = count == 0 ? 1 : Check16(count);
  state.levels.LevelTable.assign(static_cast<size_t>(state.levels.LevelCount) + 1, LevelEntry{});
}

void StartPass(Run& run, Pass pass) {
  run.state.recognise.pass = pass;
  run.state.LevelIndex = -1;
  run.tables.PlayerCount = 0;
  run.tables.player_index.clear();
  run.tables.html_names = pass == Pass::kWriting;
  run.state.log.Open(run.state.log_path, EndByteRule::kEndAtLast26, run.state.log_length);
  run.state.log.AnswerStopSignals();
}

// What a killed run in this working folder left goes before this run makes
// its own: its threads' folders under TMPDIR and the spares of its level
// files.
void ClearThreadFolders(Run& run) {
  run.state.thread_folder_prefix = ThreadFolderPrefix(run.host.tmp_dir, run.state.work_dir);
  RemoveLeftThreadFolders(run.state.thread_folder_prefix);
  RemoveStaleLevelSpares(run.state.Path("html"));
}

void ShowCountingLine(Run& run) {
  run.screen->Locate(9, 1);
  run.screen->WriteLine({"Counting Players on level :", IntPrint(run.state.LevelIndex), "/ ",
                         IntPrint(run.state.levels.LevelCount)});
}

// Reads the line at the counting pass's reader in turn.
void CountLineInTurn(Run& run) {
  RunState& state = run.state;
  std::string& line = run.line;
  const int64_t at = state.log.Offset();
  state.log.ReadLine(line);
  if (line.empty()) return;
  int16_t result = RecogniseLevelBoundary(line, run.tables, state);
  if (result != 0) {
    state.level_starts.push_back(at);
    ShowCountingLine(run);
  }
  if (state.LevelIndex < 0) return;
  CountLevelLine(line, result, run.config, run.tables, state);
}

void CountingPass(Run& run) {
  RunState& state = run.state;
  StartPass(run, Pass::kCounting);
  state.level_starts.clear();
  const FollowReader follow(state.log);
  // One level is read by one thread anyway: it is read in turn.
  if (run.threads > 1 && state.separator_starts.size() > 1) {
    CountLevelsInParallel(run.config, run.tables, state, run.threads, [&run] { ShowCountingLine(run); },
                          [&run] { CountLineInTurn(run); });
  } else {
    while (!state.log.AtEnd()) {
      CheckForStop();
      CountLineInTurn(run);
    }
  }
  if (state.LevelIndex >= 0) state.levels.LevelTable[state.LevelIndex].player_count = run.tables.PlayerCount;
  run.no_level = state.LevelIndex < 0;
  state.log.Close();
  if (run.log_closed) run.log_closed();
}

// The log's name and the run's date, as the data files give them: the name
// the log was given, without its folder ("-" for the standard input).
void StampLevelList(Run& run) {
  LevelList& levels = run.state.levels;
  levels.log_name = run.log_from_standard_input
                        ? std::string(kStandardInputName)
                        : run.log_named_path.substr(run.log_named_path.find_last_of('/') + 1);
  levels.run_date = RunDateText(run.date_text);
}

// Makes the folders html and plrdata, which are locked with the working
// folder. An existing one is fine; one that cannot be made shows up when the
// first file inside it is opened, and the reason is kept for stderr.
void MakeFolders(Run& run) {
  for (const char* folder : {"html", "plrdata"}) {
    std::string path = run.state.Path(folder);
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      run.unmade_folders.emplace_back(path, std::strerror(errno));
    }
  }
}

void BetweenPasses(Run& run) {
  PrepareLevelOutputs(run.config, run.state.levels.LevelCount, run.state.outputs);
  run.screen->Clear();
  if (run.config.Has(kPlayerFile) && !run.no_level) {
    run.state.players.SetWriteStopForTest(run.env->players_write_stop);
    run.state.players.Open(run.state.Path("plrdata/players.dat"), run.today);
  }
  WriteBanner(run);
}

// Reads the line at the writing pass's reader in turn.
void WriteLineInTurn(Run& run) {
  RunState& state = run.state;
  std::string& line = run.line;
  state.log.ReadLine(line);
  if (line.empty()) return;
  int16_t result = RecogniseLevelBoundary(line, run.tables, state);
  if (state.LevelIndex < 0) return;
  if (result != 0) {
    StartLevel(run.config, run.tables, state);
    if (run.env->at_level_start) run.env->at_level_start(state.LevelIndex);
  }
  WriteLevelLine(line, result, run.config, run.tables, state);
}

void WritingPass(Run& run) {
  // Without a level the pass would write nothing but an empty OUT.txt.
  if (run.no_level) return;
  RunState& state = run.state;
  const Configuration& config = run.config;
  StartPass(run, Pass::kWriting);
  const FollowReader follow(state.log);
  // OUT.txt keeps every line no filter claimed, what the console's owner
  // typed among them (passwords too): it is its owner's only.
  if (config.Has(kOutFile)) {
    state.out.Create(state.Path("html/" + state.levels.PageFilePrefix + "OUT.txt"),
                     TextWriter::CreateMode::kReplaceOwnerOnly);
  }
  if (run.threads > 1 && state.level_starts.size() > 1) {
    auto start_level = [&run](PageAhead* page) {
      StartLevel(run.config, run.tables, run.state, page);
      if (run.env->at_level_start) run.env->at_level_start(run.state.LevelIndex);
    };
    WriteLevelsInParallel(config, state, run.threads, start_level,
                          [&run] { WriteLineInTurn(run); });
    return;
  }
  while (!state.log.AtEnd()) {
    CheckForStop();
    WriteLineInTurn(run);
  }
}

void CloseAllQuietly(RunState& state) {
  state.log.Close();
  state.page.CloseQuietly();
  state.out.CloseQuietly();
  state.showline_out.CloseQuietly();
  state.killdata_out.CloseQuietly();
  state.tempdata_out.CloseQuietly();
  AbandonLevelData(state);
  state.players.CloseQuietly();
}

void RemoveTemporaryFile(Run& run, const char* name) {
  std::string path = run.state.Path(name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) FailForErrno(errno, false, path);
}

// html/ratings.htm from `records` (players.dat as this run leaves it), in
// the level pages' frame or, when the configuration asks for it, in its own.
void WriteRatingsSpare(Run& run, const std::vector<PlayerFileRecord>& records,
                       const std::string& spare_path) {
  const Configuration& config = run.config;
  const DateTextParts run_date = SplitDateText(run.date_text);
  TextWriter page;
  page.Create(spare_path);
  if (config.RatingsPageStandsAlone()) {
    StandAloneRatings frame;
    frame.least = config.ratings_least;
    frame.run_date = RunDateText(run.date_text);
    if (config.OverviewOn()) frame.overview_page = OverviewPageName(run.state.levels.PageFilePrefix);
    frame.nights_page = config.HistoryOn();
    WriteRatingsPage(page, records, frame, run_date);
  } else {
    WriteRatingsPage(page, records, config.BodyTag, run_date);
  }
  page.Close();
}

// The log as it was named, not the copy a streamed log is read from.
std::string ShownLogName(const Run& run) {
  return run.log_from_standard_input
             ? "the standard input"
             : run.log_named_path.substr(run.log_named_path.find_last_of('/') + 1);
}

void WriteOverviewSpare(Run& run, const std::string& spare_path, const NightBoard* night) {
  const RunState& state = run.state;
  OverviewInput input;
  input.night = night;
  input.weapon_names = &run.config.WeaponList;
  input.log_name = ShownLogName(run);
  input.summaries = run.config.HistoryOn();
  if (run.config.HistoryOn()) input.links = &run.player_links;
  input.run_date = RunDateText(run.date_text);
  input.prefix = state.levels.PageFilePrefix;
  input.ratings_page = run.config.RatingsPageOn();
  input.nights_page = run.config.HistoryOn();
  input.levels = &state.outputs.summaries;
  TextWriter page;
  page.Create(spare_path);
  WriteOverviewPage(page, input);
  page.Close();
}

void WritePlayersJsonSpare(Run& run, const std::vector<PlayerFileRecord>& records,
                           const std::string& spare_path) {
  TextWriter out;
  out.Create(spare_path);
  WritePlayersData(records, SplitDateText(run.date_text), out, DataFormatVersion(run.config));
  out.Close();
}

// Under the folder lock, before the log is read: the history is opened and
// checked, so that one the run cannot write stops it before any page.
void OpenHistory(Run& run) {
  if (!run.config.HistoryOn()) return;
  run.history = std::make_unique<HistoryWriter>(run.config);
  run.history->Open(run.state.Path("plrdata/history.db"), run.state.Path("plrdata/players.dat"));
  run.state.outputs.history = run.history.get();
}

void StartHistory(Run& run) {
  if (!run.history) return;
  const RunState& state = run.state;
  HistoryLog log;
  log.path = state.log_path;
  log.length = state.log_length;
  log.name = ShownLogName(run);
  log.prefix = state.levels.PageFilePrefix;
  if (run.config.OverviewOn()) log.overview = OverviewPageName(log.prefix);
  log.run_date = RunDateText(run.date_text);
  log.config = run.history_config;
  run.history->Start(log);
}

// Whether the disks of the pages and of the history have the room that
// files written ahead need.
bool RoomToWriteAside(const RunState& state) {
  return DiskHasRoom(state.Path("html"), state.room_to_write_ahead) &&
         DiskHasRoom(state.Path("plrdata"), state.room_to_write_ahead);
}

// The history's rows of the run made final (with `players_now` the file
// that will be players.dat), the pages of the nights written from it as
// spares, and its commit put among the renames.
void FinishHistory(Run& run, SpareFiles& spares, const std::string& players_now) {
  HistoryWriter& history = *run.history;
  const auto& step = run.env->at_history_step;
  // The night's kills go in while the pages are written, and the pages are
  // written side by side, where the disks have room for all of them: on a
  // nearly full disk which writer runs out first would depend on the
  // threads, so there they are written in turn, as with one thread.
  const int threads = RoomToWriteAside(run.state) ? run.threads : 1;
  history.SetStepHook(step);
  history.Complete(players_now, run.state.outputs.figures, threads > 1);
  if (step) step("history written");
  const PlayerPages pages =
      ReadHistoryPages(run.config, run.state, history.db(), players_now, threads);
  const std::vector<Night> nights = ReadNights(history.db());
  history.WriteKillsAside(threads > 1);
  run.players_folder_made = WriteHistoryPageSpares(
      run.config, run.state, pages,
      {ShownLogName(run), RunDateText(run.date_text), nullptr, threads}, spares);
  PlayerLinks links = pages.links;
  std::vector<std::pair<int64_t, std::string>> best;
  for (const Night& night : nights) {
    for (const NightLeader& leader : night.best) best.emplace_back(leader.player, leader.name);
  }
  AddStandingPlayerPages(run.state, best, links);
  run.player_links = links;
  NightsInput input;
  input.links = &links;
  input.run_date = RunDateText(run.date_text);
  input.ratings_page = run.config.RatingsPageOn();
  input.nights = &nights;
  const std::string page_spare = run.state.Path("html/nights.htm.new");
  spares.Add(page_spare, run.state.Path("html/nights.htm"));
  TextWriter page;
  page.Create(page_spare);
  WriteNightsPage(page, input);
  page.Close();
  if (run.config.JsonOn()) {
    const std::string data_spare = run.state.Path("html/nights.json.new");
    spares.Add(data_spare, run.state.Path("html/nights.json"));
    TextWriter data;
    data.Create(data_spare);
    WriteNightsData(data, input);
    data.Close();
  }
  if (step) step("nights written");
  spares.AddStep([&history, &step] {
    history.Commit();
    if (step) step("history committed");
  });
}

// Removes the work files at the end of a run, and the copy of a log that was
// not a file.
void RemoveWorkFiles(Run& run) {
  if (run.config.Has(kLevelStats)) RemoveTemporaryFile(run, "killdata.tmp");
  if (run.config.Has(kRankings)) RemoveTemporaryFile(run, "tempdata.tmp");
  if (run.config.Has(kShowline)) RemoveTemporaryFile(run, "showline.tmp");
  if (run.log_copy_made) RemoveTemporaryFile(run, kLogCopyName);
}

// Puts the files of a finished run in place: every spare is written first
// (players.dat with the bookings, and the ratings page from the bookings as
// they will stand), then they are renamed into place, players.dat last. A
// failure or a stop before the renames drops the bookings and leaves every
// old file as it was, and so does a rename that fails (those renamed before
// it are put back); nothing after the renames can fail, so the status tells
// whether the bookings were made.
void PutFilesInPlaceWithSpares(Run& run) {
  RunState& state = run.state;
  run.finish_begun = true;
  SpareFiles spares;
  spares.FailRenameForTest(run.env->finish_rename_fails);
  spares.SetThreads(run.threads);
  const std::string players_path = state.Path("plrdata/players.dat");
  const Configuration& config = run.config;
  const std::string& prefix = state.levels.PageFilePrefix;
  const bool ratings = config.RatingsPageOn();
  const std::string ratings_spare = state.Path("html/ratings.new");
  if (ratings) spares.Add(ratings_spare, state.Path("html/ratings.htm"));
  const std::string overview_spare = state.Path("html/" + prefix + "index.new");
  if (config.OverviewOn()) spares.Add(overview_spare, state.Path("html/" + OverviewPageName(prefix)));
  const std::string players_json_spare = state.Path("html/players.new");
  if (config.PlayersJsonOn()) spares.Add(players_json_spare, state.Path("html/players.json"));
  const std::string night_spare = state.Path(NightDataSpareName(prefix));
  if (NightDataOn(config)) spares.Add(night_spare, state.Path(NightDataName(prefix)));
  const bool booked = state.players.HasBookings();
  // The record of booked logs is renamed in just before players.dat.
  AddBookingsSpare(config, state, spares);
  if (booked) {
    spares.Add(state.players.spare_path(), players_path);
    state.players.WriteSpare();
  }
  WriteBookingsSpare(config, state, booked ? state.players.spare_path() : players_path);
  if (run.history) {
    // The history is committed just before players.dat is renamed in.
    FinishHistory(run, spares, booked ? state.players.spare_path() : players_path);
    spares.MoveToEnd(players_path);
  }
  if (ratings || config.PlayersJsonOn()) {
    const std::vector<PlayerFileRecord> records =
        ReadPlayerFile(booked ? state.players.spare_path() : players_path);
    if (ratings) WriteRatingsSpare(run, records, ratings_spare);
    if (config.PlayersJsonOn()) WritePlayersJsonSpare(run, records, players_json_spare);
  }
  const NightBoard night = config.HistoryOn() ? AddUpFinishedLevels(config, state.outputs) : NightBoard{};
  if (config.OverviewOn()) WriteOverviewSpare(run, overview_spare, config.HistoryOn() ? &night : nullptr);
  if (NightDataOn(config)) {
    WriteNightDataSpare(config, state.levels, state.outputs, night,
                        config.OverviewOn() ? OverviewPageName(prefix) : "", night_spare);
  }
  if (run.history) run.history->AwaitKills();
  // The work files go only once every spare is whole: a failure while a
  // spare is written leaves them as any failure of the run does, and their
  // removal, which can fail too, comes before the renames.
  RemoveWorkFiles(run);
  CheckForStop();
  // From here the run is complete: a late signal changes nothing.
  run.stop_signals->KeepToTheEnd();
  spares.RenameAll();
  state.players.CloseWithoutWriting();
}

// PutFilesInPlaceWithSpares, with the failure of the night's kills raised
// before any other, as their place in the run's order asks.
void PutFilesInPlace(Run& run) {
  try {
    PutFilesInPlaceWithSpares(run);
  } catch (...) {
    // The night's kills come before the pages in the run's order: their
    // failure is the run's, and leaves no folder the pages made (their
    // spares are gone by now).
    if (run.history) {
      try {
        run.history->AwaitKills();
      } catch (...) {
        if (run.players_folder_made) ::rmdir(run.state.Path("html/players").c_str());
        throw;
      }
    }
    throw;
  }
}

void Finish(Run& run) {
  RunState& state = run.state;
  bool any_level = state.LevelIndex >= 0;
  state.LevelIndex = Check16(int64_t{state.LevelIndex} + 1);
  if (any_level) ReportFinishedLevel(run.config, run.tables, state);
  state.page.Close();
  if (any_level && !state.report_done) WriteLevelOutputs(run.config, state.finished, state.outputs);
  state.out.Close();
  state.log.Close();
  state.showline_out.Close();
  if (any_level) {
    PutFilesInPlace(run);
  } else {
    // No level, no file: the pages, players.dat and the record of bookings
    // of the last run stay as they were. Only work files an earlier run left
    // go, as at the end of every run.
    RemoveWorkFiles(run);
    CheckForStop();
    run.stop_signals->KeepToTheEnd();
  }

  double elapsed = run.clock->Seconds() - run.start_seconds;
  float shown = static_cast<float>(std::nearbyint(elapsed * 100.0) / 100.0);
  run.screen->Clear();
  run.screen->Locate(1, 1);
  run.screen->WriteLine({kBannerLine});
  run.screen->WriteLine({kRuleLine});
  run.screen->LineEnd();
  run.screen->WriteLine({"DONE! (With timer value of :", FloatPrint(shown), ")"});
  WriteBookingCounts(run.config, state, *run.screen);

  if (!any_level) {
    run.screen->WriteLine({"No level found in ", state.LogFileName, "."});
    if (run.err != nullptr) {
      std::fprintf(run.err, "fragsum: no level found in %s: no pages written\n",
                   DiagnosticText(run.log_named_path).c_str());
    }
  }
}

// The stderr line of a failure: the file and the host's reason, or the folder
// the file could not be made in, or the configuration file and section.
std::string FailureNote(const Run& run, const Failure& failure) {
  if (failure.number == kConfigurationMessage) {
    std::string sentence = failure.detail.substr(failure.detail.find(" : ") + 3);
    return run.ini_path + ": section " + failure.section + ": " + sentence;
  }
  for (const auto& [folder, reason] : run.unmade_folders) {
    if (failure.detail.compare(0, folder.size() + 1, folder + "/") == 0) {
      return "cannot make the folder " + folder + ": " + reason;
    }
  }
  return failure.detail;
}

const char* SignalName(int signal_number) {
  return signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "a signal";
}

// The end of a run stopped by a signal: players.dat as it was before the run,
// the work files removed (only by the run that holds the folder: a run still
// waiting for it would remove another run's files), one line on stderr.
int HandleStop(Run& run, std::FILE* err) {
  const int signal_number = stop_signal_caught.load();
  run.history.reset();
  run.state.players.Abandon();
  CloseAllQuietly(run.state);
  if (run.folder_locked) {
    for (const char* name : {"killdata.tmp", "tempdata.tmp", "showline.tmp"}) {
      ::unlink(run.state.Path(name).c_str());
    }
  }
  if (err != nullptr) {
    std::fprintf(err, "fragsum: stopped by %s; work files removed, players.dat as before the run\n",
                 SignalName(signal_number));
  }
  run.screen->Finish();
  return StopStatus(signal_number);
}

// The error handler: closes every file and writes the message of the failure.
int HandleFailure(Run& run, const Failure& failure, std::FILE* err) {
  if (failure.number == kStopped) return HandleStop(run, err);
  CarryOutDueWorkFilesQuietly(run.state);
  // An uncommitted history is rolled back, a committed one stays.
  run.history.reset();
  run.state.outputs.history = nullptr;
  if (run.finish_begun) run.state.players.Abandon();
  CloseAllQuietly(run.state);
  Screen& screen = *run.screen;
  if (failure.number == kConfigurationMessage) {
    screen.WriteLine({failure.detail});
  } else if (failure.number == kLogIsOwnFile) {
    screen.WriteLine({"File ", UpperCase(run.state.LogFileName),
                      " is written by this run, so it cannot be the log."});
  } else if (failure.number == kFileNotFound) {
    if (!run.log_decided) {
      screen.WriteLine({"Cannot find FRAGSUM.INI"});
    } else {
      screen.WriteLine({"File ", UpperCase(run.state.LogFileName), " not found."});
    }
  } else {
    screen.WriteLine({"Unrecoverable error--", IntPrint(failure.number)});
  }
  std::string note = FailureNote(run, failure);
  if (err != nullptr && !note.empty()) {
    std::fprintf(err, "fragsum: %s\n", DiagnosticText(note).c_str());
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
  run.env = &env;
  run.log_closed = env.log_closed;
  run.state.work_dir = env.work_dir;
  run.state.screen = &screen;
  run.state.spill_read_fails = env.spill_read_fails;
  run.state.commit_fault = env.commit_fault;
  run.state.level_held_in_memory = env.level_held_in_memory;
  run.state.room_to_write_ahead = env.room_to_write_ahead;
  run.state.threads_startable = env.threads_startable;
  run.err = env.err;
  run.host = env.host.read ? env.host : ReadHostEnvironment();
  run.threads = env.threads > 0 ? env.threads : ThreadsToUse(run.host);

  size_t start = command_tail.find_first_not_of(' ');
  std::string tail_as_typed = start == std::string::npos ? "" : command_tail.substr(start);
  std::string tail = UpperCase(tail_as_typed);
  if (WantsHelp(tail)) {
    WriteHelp(screen);
    screen.Finish();
    return 0;
  }
  if (WantsVersion(tail)) {
    screen.WriteLine({"fragsum ", kVersion});
    screen.Finish();
    return 0;
  }

  StopSignalHandlers stop_signals;
  run.stop_signals = &stop_signals;
  FolderLocks folder_locks;
  LogCopyRemover log_copy_remover(run);
  try {
    try {
      run.date_text = run.clock->DateText();
      run.today = TodayDayNumber(run.date_text);
      screen.Clear();
      std::string ini = FindConfigurationFile(run);
      run.ini_path = ini;
      // A configuration that can be read only once is kept in memory for
      // both readings.
      std::string ini_bytes;
      const bool ini_streamed = IsStreamInput(ini);
      if (ini_streamed) ini_bytes = ReadWholeStreamInput(ini);
      const std::string* ini_held = ini_streamed ? &ini_bytes : nullptr;
      CountConfiguration(ini, run.config, screen, ini_held);
      AllocateTables(run.config, run.tables);
      LoadConfiguration(ini, run.config, ini_held);
      if (run.config.HistoryOn()) {
        // What the history's figures depend on besides the log.
        run.history_config = HistoryConfigText(ini_streamed ? ini_bytes : ReadWholeStreamInput(ini));
      }
      PrepareFilterSearch(run.config);
      DecideLogFile(run, tail, tail_as_typed);
      StampLevelList(run);
      RefuseOwnFileAsLog(run);
      MakeFolders(run);
      folder_locks.Take(run.state.work_dir, {run.state.Path("html"), run.state.Path("plrdata")},
                        env.err);
      run.folder_locked = true;
      ClearThreadFolders(run);
      CopyLogWhenStreamed(run);
      RemoveStalePlayersSpare(run);
      if (env.bookings_record_read_fails) run.state.booked.FailReadForTest();
      PrepareBookingsOnce(run.config, run.state, env.err);
      OpenHistory(run);
      PreCount(run);
      StartBookingsOnce(run.config, run.state, env.err);
      StartHistory(run);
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
    } catch (const std::system_error& error) {
      // A host error that the code it struck in did not turn into a failure
      // of its own still ends the run through the handler.
      const std::error_category& category = error.code().category();
      const bool host = category == std::generic_category() || category == std::system_category();
      Fail(host ? FailureNumberForErrno(error.code().value(), false) : kPathFileAccess, error.what());
    }
  } catch (const Failure& failure) {
    if (env.level_counts != nullptr) *env.level_counts = run.state.counts;
    return HandleFailure(run, failure, env.err);
  }
  if (env.level_counts != nullptr) *env.level_counts = run.state.counts;
  screen.Finish();
  return 0;
}

}  // namespace fragsum
