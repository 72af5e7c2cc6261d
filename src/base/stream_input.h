// Input that is not a plain file: a pipe, a FIFO, a character device, the
// standard input. Such input can be read only once, as it comes, and has no
// length until it ends; the run reads it whole into a file or into memory
// and then reads that as it reads any file.
//
// Nothing here waits where a stop signal cannot reach it: a FIFO is opened
// without waiting for its writer, and every wait for bytes is a short one
// after which the stop record is looked at (see stop_signal.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fragsum {

// Whether `path` names something that is there and is neither a plain file
// nor a folder (links are followed).
bool IsStreamInput(const std::string& path);

// Opens `path` for reading without waiting for a FIFO's writer; failures are
// raised as for any file.
int OpenStreamInput(const std::string& path);

// Reads `fd` to its end, handing the bytes to `take` as they come, in pieces
// of at most 1 MB. A stop signal ends the reading with the
// stop failure; a host error is raised on `path`.
void ReadStreamInput(int fd, const std::string& path,
                     const std::function<void(std::string_view bytes)>& take);

// The whole of `path` read that way, for a small file such as fragsum.ini.
std::string ReadWholeStreamInput(const std::string& path);

}  // namespace fragsum
