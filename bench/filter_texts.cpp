// filter_texts: prints every distinct non-empty filter text of a
// configuration file, one a line, for `grep -F -f` (the benchmark's floor).
//
//   filter_texts FRAGSUM.INI
//
// The texts are the suicide texts, the before and after texts of the death
// filters, the special texts and the showline texts, as the run loads them.

#include <cstdio>
#include <set>
#include <string>

#include "base/failure.h"
#include "base/screen.h"
#include "config/config_file.h"
#include "config/configuration.h"
#include "recognise/level_tables.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: filter_texts FRAGSUM.INI\n");
    return 2;
  }
  using namespace fragsum;
  Configuration config;
  LevelTables tables;
  Screen screen;
  try {
    CountConfiguration(argv[1], config, screen);
    AllocateTables(config, tables);
    LoadConfiguration(argv[1], config);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "filter_texts: failure %d %s\n", failure.number, failure.detail.c_str());
    return 1;
  }
  std::set<std::string> texts;
  for (const SuicideFilterEntry& entry : config.SuicideFilter) texts.insert(entry.text);
  for (const DeathFilterEntry& entry : config.DeathFilter) {
    texts.insert(entry.before);
    texts.insert(entry.after);
  }
  for (const SpecialFilterEntry& entry : config.SpecialFilter) texts.insert(entry.text);
  for (const std::string& text : config.ShowlineFilter) texts.insert(text);
  for (const std::string& text : texts) {
    if (!text.empty()) std::printf("%s\n", text.c_str());
  }
  return 0;
}
