// The one failure type of the program. A failure is raised where it happens
// and caught only by the run's error handler, which closes the files, prints
// the message for its number and ends the run.
#pragma once

#include <string>

namespace fragsum {

// Failure numbers the program uses.
enum FailureNumber : int {
  // Not a numbered failure: a fault in fragsum.ini whose message (in
  // `detail`) is written to the screen as it stands.
  kConfigurationMessage = -1,
  // Not numbered either: the log named is a file the run itself writes.
  kLogIsOwnFile = -2,
  // Not numbered either: SIGINT or SIGTERM asked the run to stop.
  kStopped = -3,
  kBadArgument = 5,      // impossible argument to a text operation
  kOverflow = 6,         // a 16-bit or 32-bit result out of range
  kOutOfMemory = 7,      // a table cannot be sized
  kBadIndex = 9,         // a table index outside its bounds
  kOutOfTextSpace = 14,  // out of text space
  kFileNotOpen = 52,     // a write or read on a file that is not open
  kFileNotFound = 53,    // file not found
  kNotADatabase = 54,    // the history is no database, or another program's
  kDatabaseLocked = 55,  // another program holds the history's lock
  kDiskFull = 61,        // disk full
  kReadPastEnd = 62,     // a read was attempted at the end of a file
  kBadFileName = 64,     // bad file name
  kTooManyFiles = 67,    // too many files open
  kPermissionDenied = 70,
  kDatabaseDamaged = 72,  // the history is damaged
  kNewerDatabase = 73,    // the history is of a newer version than this program reads
  kPathFileAccess = 75,  // path or file access error
  kPathNotFound = 76,
};

struct Failure {
  int number;
  // For the user's help only: the file and the host's error text, shown on
  // stderr; the screen message depends on the number alone.
  std::string detail;
  // For a fault in fragsum.ini: the section it concerns, for the stderr line.
  std::string section = {};
};

[[noreturn]] void Fail(int number, std::string detail = {});

// Maps a host error (errno) to a failure number. `creating` tells whether the
// file was being created (ENOENT then means a missing directory).
int FailureNumberForErrno(int err, bool creating);

// Raises the failure for a host error on `path`.
[[noreturn]] void FailForErrno(int err, bool creating, const std::string& path);

// The same for a file of the run's own (a work file, or a file in html or
// plrdata), which is opened without following a symbolic link: ELOOP then
// means a link stands in the file's place.
[[noreturn]] void FailForOwnFileErrno(int err, bool creating, const std::string& path);

// `detail` fit for a terminal: bytes below 32, byte 127 and bytes above it
// are shown as \xNN (two upper-case hex digits), so a typed name cannot send
// control sequences.
std::string DiagnosticText(const std::string& detail);

}  // namespace fragsum
