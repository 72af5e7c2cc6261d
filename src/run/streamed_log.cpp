#include "run/streamed_log.h"

#include <unistd.h>

#include "base/stream_input.h"
#include "base/text_file.h"

namespace fragsum {

void CopyStreamedLog(const std::string& source, bool standard_input, const std::string& copy_path) {
  TextWriter copy;
  // The copy holds the whole log, what the console's owner typed among it,
  // so it is its owner's alone, as OUT.txt is.
  copy.Create(copy_path, TextWriter::CreateMode::kReplaceOwnerOnly);
  const int fd = standard_input ? STDIN_FILENO : OpenStreamInput(source);
  struct Closer {
    int fd;
    bool close;
    ~Closer() {
      if (close) ::close(fd);
    }
  } closer{fd, !standard_input};
  ReadStreamInput(fd, standard_input ? "standard input" : source,
                  [&copy](std::string_view bytes) { copy.Write(bytes); });
  copy.Close();
}

}  // namespace fragsum
