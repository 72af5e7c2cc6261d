// Blocks of "Client ping times:" read from the shared log reader.
#pragma once

#include <string>

#include "config/configuration.h"
#include "recognise/level_tables.h"
#include "recognise/recognise_context.h"

namespace fragsum {

// When `line` is a ping heading, reads the block from context.log and replaces
// `line` by the line that ended it; otherwise leaves `line` unchanged.
void ReadPingBlock(std::string& line, const Configuration& config, LevelTables& tables,
                   RecogniseContext& context);

}  // namespace fragsum
