// A log of one level whose player names hold every byte from 1 to 255 but
// the two line ends (the reader drops NUL bytes, so no name holds one),
// sixteen bytes a name after a letter of its own, each player killing the
// next six times, so that the example's least count leaves none out.
#pragma once

#include <string>
#include <vector>

namespace fragsum {

// The names, in the order the players come on the level.
inline std::vector<std::string> EveryByteNames() {
  std::vector<std::string> names;
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\n' && b != '\r') bytes += static_cast<char>(b);
  }
  for (size_t at = 0; at < bytes.size(); at += 16) {
    names.push_back(std::string(1, static_cast<char>('A' + names.size())) + bytes.substr(at, 16));
  }
  return names;
}

inline std::string EveryByteLog() {
  const std::string separator = "\x1d" + std::string(35, '\x1e') + "\x1f";
  std::string log = "\x02\r\nVERSION 1.09 SERVER (44495 CRC)\r\n\r\n" + separator + "\r\n\r\n";
  log += "\x02<b>Every & byte</b>\r\n";
  const std::vector<std::string> names = EveryByteNames();
  for (const std::string& name : names) log += name + " entered the game\r\n";
  for (int round = 0; round < 6; ++round) {
    for (size_t i = 0; i < names.size(); ++i) {
      log += names[(i + 1) % names.size()] + " was ax-murdered by " + names[i] + "\r\n";
    }
  }
  return log;
}

}  // namespace fragsum
