#include "recognise/chat_recognisers.h"

#include <string_view>

#include "consoletext/console_to_html.h"

namespace fragsum {

namespace {

constexpr char kSpeechByte = 1;
// A chat line has ": " starting at position 22 or earlier, so the first 23
// bytes hold it whole.
constexpr size_t kChatSeparatorBound = 22;

// Writes the HTML form of `text` as one line of the level page.
void WritePageLine(std::string_view text, RecogniseContext& context) {
  WriteConsoleLineAsHtml(*context.page, text);
}

// Claims a line of a kind whose last kept line is `last`: drops a repeat when
// the repeat filter is on, else writes `shown` to the page (writing pass, with
// speech on the page) and keeps the line.
void KeepSpokenLine(const std::string& line, std::string_view shown, std::string& last,
                    std::string& first, const Configuration& config, RecogniseContext& context) {
  // A level read on its own starts without a last line (no line is empty):
  // its first line is noted, for the check that it was no repeat after all.
  if (context.note_first_lines && last.empty()) first = line;
  if (config.Has(kRepeatFilter) && line == last) return;
  if (config.Has(kSpeechOnPage) && context.pass == Pass::kWriting) WritePageLine(shown, context);
  last = line;
}

}  // namespace

int16_t RecogniseSpeech(const std::string& line, const Configuration& config, RecogniseContext& context) {
  if (line.empty() || line[0] != kSpeechByte) return 0;
  KeepSpokenLine(line, std::string_view(line).substr(1), context.LastSpeechLine,
                 context.FirstSpeechLine, config, context);
  return 1;
}

int16_t RecogniseChat(const std::string& line, const Configuration& config, RecogniseContext& context) {
  std::string_view head = std::string_view(line).substr(0, kChatSeparatorBound + 1);
  if (head.find(": ") == std::string_view::npos) return 0;
  KeepSpokenLine(line, line, context.LastChatLine, context.FirstChatLine, config, context);
  return 1;
}

}  // namespace fragsum
