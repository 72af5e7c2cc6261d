// Reading fragsum.ini: the counting phase checks the structure and counts
// the entries of every section; the loading phase stores them.
#pragma once

#include <string>

#include "config/configuration.h"

namespace fragsum {

class Screen;

// The counting phase. Sets FeatureFlags and the counts, writes the summary on
// rows 4 to 9 and adjusts bits 0x20 and 0x80. A missing flags line, section
// head or end marker raises Failure{kConfigurationMessage, message}; a missing
// file raises failure 53. With `bytes`, those are read as the file `path`.
void CountConfiguration(const std::string& path, Configuration& config, Screen& screen,
                        const std::string* bytes = nullptr);

// The loading phase: fills the lists and BodyTag and adjusts bit 0x40.
void LoadConfiguration(const std::string& path, Configuration& config,
                       const std::string* bytes = nullptr);

}  // namespace fragsum
