// Special filters (counted per player and category) and showline filters
// (lines collected in showline.tmp for the important messages).
#pragma once

#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "recognise/level_tables.h"
#include "recognise/recognise_context.h"

namespace fragsum {

int16_t RecogniseSpecial(const std::string& line, const Configuration& config,
                         LevelTables& tables, RecogniseContext& context);
int16_t RecogniseShowline(const std::string& line, const Configuration& config, RecogniseContext& context);

}  // namespace fragsum
