/*
 * Runs one log line down a chain of recognisers, each tried only while the result is still 0.
 * Counting stops after the shared part of the chain; writing goes on to showlines and chat, then
 * reports progress or keeps the unclaimed line. Both passes offer the line to the ping block
 * first, whatever its result.
 */
#include "run/level_lines.h"

#include "recognise/chat_recognisers.h"
#include "recognise/kill_recognisers.h"
#include "recognise/ping_block.h"
#include "recognise/player_registry.h"
#include "recognise/special_filters.h"
#include "run/level_effects.h"

namespace fragsum {

int16_t OfferToRecognisers(const std::string& line, const Configuration& config, LevelTables& tables,
                           RunState& state) {
  int16_t result = RecogniseSpeech(line, config, state.recognise);
  if (result == 0) result = RecogniseJoin(line, config, tables);
  if (result == 0) result = RecogniseDeath(line, config, tables, state.recognise);
  if (result == 0) result = RecogniseSuicide(line, config, tables, state.recognise);
  if (result == 0) result = RecogniseSpecial(line, config, tables, state.recognise);
  return result;
}

void CountLevelLine(std::string& line, int16_t result, const Configuration& config,
                    LevelTables& tables, RunState& state) {
  ReadPingBlock(line, config, tables, state.recognise);
  // The chain's result is dropped: counting needs only what the recognisers leave in the tables
  // and state.
  if (result == 0) OfferToRecognisers(line, config, tables, state);
}

void WriteLevelLine(std::string& line, int16_t result, const Configuration& config,
                    LevelTables& tables, RunState& state) {
  // Raised before the recognisers run: a level read ahead starts from 0, so its title line is 1.
  state.LevelLineNumber += 1.0f;
  ReadPingBlock(line, config, tables, state.recognise);
  if (result == 0) result = OfferToRecognisers(line, config, tables, state);
  if (result == 0) result = RecogniseShowline(line, config, state.recognise);
  if (result == 0) result = RecogniseChat(line, config, state.recognise);
  if (result != 0) {
    // A title line arrives with 1, so it skips the chain and still lands here, never in the out
    // file.
    WriteProgress(state);
  } else if (config.Has(kOutFile)) {
    state.out.WriteLine(line);
  }
}

}  // namespace fragsum
