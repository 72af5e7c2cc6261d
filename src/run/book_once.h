// Bookings once: with the bookonce section in fragsum.ini, plrdata/booked.dat
// records the logs whose kills players.dat holds, and a run over a log that
// begins with the bytes of a recorded one books only the kills and suicides
// of the lines that start at or after the recorded length: no line is ever
// booked twice. The record ends after the log's last line end, and a last
// line without one is not booked: the engine writes a kill line in pieces,
// and the run that reads the line whole books it.
#pragma once

#include <cstdio>
#include <string>

#include "config/configuration.h"

namespace fragsum {

class Screen;
class SpareFiles;
struct RunState;

// Before the pre-count, under the folder lock: reads the record (a missing,
// damaged or stale one is read as empty and said on `err`), and has the
// pre-count's reading of the log hashed on the way.
void PrepareBookingsOnce(const Configuration& config, RunState& state, std::FILE* err);

// After the pre-count, once the log's length is known: finishes the log's
// hash, sets where the bookings start, and ties the record to players.dat,
// so that a run that fails writes it with the bookings it made.
void StartBookingsOnce(const Configuration& config, RunState& state, std::FILE* err);

// The finish of a run that read the whole log: the record's spare goes into
// `spares` (add it before players.dat's, so that it is renamed in first),
// and is written once players.dat's spare is, `players_now` being the file
// that will be players.dat.
void AddBookingsSpare(const Configuration& config, RunState& state, SpareFiles& spares);
void WriteBookingsSpare(const Configuration& config, RunState& state,
                        const std::string& players_now);

// The last line of the final screen: the kills booked and those an earlier
// run booked.
void WriteBookingCounts(const Configuration& config, const RunState& state, Screen& screen);

}  // namespace fragsum
