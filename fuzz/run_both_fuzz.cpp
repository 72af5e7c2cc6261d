// The whole run with both files fuzzed: the input is fragsum.ini, the
// separator line below, then qconsole.log (without the separator the whole
// input is fragsum.ini and the log is empty). Run twice in a fresh folder;
// see run_harness.h for what is checked. The configuration's weapon and
// category names and its BODY tag go into the pages as they stand, so the
// markup check applies when those hold no markup of their own.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/screen.h"
#include "config/config_file.h"
#include "config/configuration.h"
#include "fuzz_support.h"
#include "run_harness.h"

namespace {

constexpr std::string_view kSeparator = "\n=====LOG=====\n";

bool HasMarkup(std::string_view text) { return text.find_first_of("<&") != std::string_view::npos; }

// Whether the pages can be held to the markup check: the configuration
// loads and its texts that go into the pages raw hold no "<" or "&".
bool PageTextsPlain(const std::string& ini_path) {
  using namespace fragsum;
  Configuration config;
  Screen screen;
  try {
    CountConfiguration(ini_path, config, screen);
    LoadConfiguration(ini_path, config);
  } catch (const Failure&) {
    return true;  // the run fails too and writes no page
  }
  for (const std::string& name : config.WeaponList) {
    if (HasMarkup(name)) return false;
  }
  for (const std::string& name : config.SpecialCategory) {
    if (HasMarkup(name)) return false;
  }
  return !HasMarkup(std::string_view(config.BodyTag).substr(1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fragsum::fuzz::CapFileSize(fragsum::fuzz::kMaxRunFileSize);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fragsum::fuzz;
  if (size > kMaxRunInput) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view ini = input;
  std::string_view log;
  if (size_t at = input.find(kSeparator); at != std::string_view::npos) {
    ini = input.substr(0, at);
    log = input.substr(at + kSeparator.size());
  }
  const fs::path dir = FreshFolder("run");
  WriteBytes(dir / "fragsum.ini", ini);
  WriteBytes(dir / "qconsole.log", log);
  RunTwiceAndCheck(dir, PageTextsPlain((dir / "fragsum.ini").string()));
  RemoveFolder(dir);
  return 0;
}
