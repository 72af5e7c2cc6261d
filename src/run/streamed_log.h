// A log that is not a plain file (a pipe, a FIFO, a character device) or the
// standard input, named "-": it can be read only once, so it is copied as it
// comes into logcopy.tmp in the working folder, and the run reads the copy as
// it reads any log (its length is the length read). The copy is one of the
// run's work files; it is removed at the end of the run, after a failure and
// after a stop signal.
#pragma once

#include <string>

namespace fragsum {

inline constexpr char kLogCopyName[] = "logcopy.tmp";
// The log name that reads the standard input.
inline constexpr char kStandardInputName[] = "-";

// Copies the log `source` (the standard input when `standard_input`) into
// `copy_path`; a stop signal ends the copy, and a host error fails the run
// naming the file concerned.
void CopyStreamedLog(const std::string& source, bool standard_input, const std::string& copy_path);

}  // namespace fragsum
