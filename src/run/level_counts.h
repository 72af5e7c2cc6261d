// How the levels of a run were read: taken over from a thread that read them
// ahead, or read in turn by the run itself.
#pragma once

namespace fragsum {

struct LevelCounts {
  // The counting pass: levels taken over from a thread, and levels a thread
  // read but the run read again in turn.
  int counting_taken = 0;
  int counting_in_turn = 0;
  // The writing pass alike, and of the levels taken over those whose held
  // effects went on into a file.
  int writing_taken = 0;
  int writing_in_turn = 0;
  int writing_spilled = 0;
};

}  // namespace fragsum
