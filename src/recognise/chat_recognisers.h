// Speech lines (first byte 1) and chat lines (": " within the first 22
// positions), copied to the level page.
#pragma once

#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "recognise/recognise_context.h"

namespace fragsum {

int16_t RecogniseSpeech(const std::string& line, const Configuration& config, RecogniseContext& context);
int16_t RecogniseChat(const std::string& line, const Configuration& config, RecogniseContext& context);

}  // namespace fragsum
