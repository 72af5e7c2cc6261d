/*
 * Keeps a run over a grown log from booking the same kills twice, by pairing plrdata/booked.dat
 * with players.dat. The record is loaded before the pre-count, whose reads feed its hash; matching
 * afterwards sets book_from, and the new length is committed at the finish or through the
 * players.dat companion. RunState carries the record and the bounds from step to step.
 */
#include "run/book_once.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/failure.h"
#include "base/screen.h"
#include "base/spare_files.h"
#include "run/run_state.h"

namespace fragsum {

void PrepareBookingsOnce(const Configuration& config, RunState& state, std::FILE* err) {
  // Set before the switch is tested, so with bookonce off the bounds stay at their widest, 0 to
  // INT64_MAX.
  state.recognise.book_from = 0;
  state.recognise.already_booked = 0;
  state.recognise.book_until = INT64_MAX;
  if (!config.BookOnceOn()) return;
  const std::string note =
      state.booked.Load(state.Path("plrdata/booked.dat"), state.Path("plrdata/players.dat"));
  if (!note.empty() && err != nullptr) {
    std::fprintf(err, "fragsum: %s; read as empty, so this log is booked whole\n",
                 DiagnosticText(note).c_str());
  }
  state.booked.StartHashing();
  state.log.ObserveReads(&state.booked);
}

void StartBookingsOnce(const Configuration& config, RunState& state, std::FILE* err) {
  // Detached before the switch is tested, so that no read after the pre-count reaches the hash.
  state.log.ObserveReads(nullptr);
  if (!config.BookOnceOn()) return;
  if (state.log_length < 0 && err != nullptr) {
    std::fprintf(err, "fragsum: %s is not a file of known length: booked whole, not recorded\n",
                 DiagnosticText(state.log_path).c_str());
  }
  state.recognise.book_from = state.booked.Match(state.log_path, state.log_length);
  // An unknown length, below 0, leaves book_until at INT64_MAX.
  if (state.log_length >= 0) {
    state.recognise.book_until = WholeLinesLength(state.log_path, state.log_length);
  }
  // The callback holds `state` by reference, so `state` must outlive its use by players.
  state.players.SetCompanion([&state](const std::string& players_now) {
    // A run that fails part way records what it booked: the lines up to the
    // latest one booked, besides those booked before.
    const int64_t through = std::max(state.recognise.book_from, state.players.booked_through());
    return state.booked.Commit(players_now, through);
  });
}

void AddBookingsSpare(const Configuration& config, RunState& state, SpareFiles& spares) {
  if (!config.BookOnceOn()) return;
  spares.Add(state.booked.spare_path(), state.Path("plrdata/booked.dat"));
}

void WriteBookingsSpare(const Configuration& config, RunState& state,
                        const std::string& players_now) {
  if (!config.BookOnceOn()) return;
  // The record ends where the bookings end: after the last whole line.
  const int64_t through = std::max(state.recognise.book_from,
                                   std::min(state.log_length, state.recognise.book_until));
  // With book_from 40, log_length 100 and book_until 90, `through` is 90; with an unknown length
  // of -1 it falls back to book_from.
  const int err = state.booked.WriteSpare(players_now, through);
  if (err != 0) FailForOwnFileErrno(err, true, state.booked.spare_path());
}

void WriteBookingCounts(const Configuration& config, const RunState& state, Screen& screen) {
  if (!config.BookOnceOn()) return;
  screen.WriteLine({"Kills booked: " + std::to_string(state.players.booked_count()) +
                    "; already booked: " + std::to_string(state.recognise.already_booked)});
}

}  // namespace fragsum
