// The whole run on any bytes as qconsole.log, with the example
// configuration (every feature on), run twice in a fresh folder; see
// run_harness.h for what is checked.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "run_harness.h"

namespace {

std::string example_ini;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace fragsum::fuzz;
  CapFileSize(kMaxRunFileSize);
  example_ini = ReadBytes(fs::path(FRAGSUM_SOURCE_DIR) / "examples" / "fragsum.ini");
  if (example_ini.empty()) Broken("examples/fragsum.ini is missing");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fragsum::fuzz;
  if (size > kMaxRunInput) return 0;
  const fs::path dir = FreshFolder("run");
  WriteBytes(dir / "fragsum.ini", example_ini);
  WriteBytes(dir / "qconsole.log", std::string_view(reinterpret_cast<const char*>(data), size));
  RunTwiceAndCheck(dir, true);
  RemoveFolder(dir);
  return 0;
}
