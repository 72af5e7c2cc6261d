// The text reader against a model of its rules: any bytes as a file, read
// by a fuzzed sequence of line, text item and number item reads, under
// either byte-26 rule; then the rest of the file line by line. Every result,
// every end-of-file test and the failure at the end must agree.
//
// Input: byte 0 holds the rule (bit 0: 1 = only a last byte 26 ends the
// file) and whether the file starts with a long run of filler bytes (bits 1
// to 5 all set; bits 6 and 7 then shorten it), so the fuzzed bytes straddle
// the reader's buffer boundary; byte 1 is the number of reads n; the next n bytes choose
// the reads (value mod 3: line, text item, number item); the rest is the
// file.
//
// The model works on the bytes as the rules see them, all at once: the file
// cut at its end byte, and a CR put before every LF that does not follow a
// CR. The reader works through a buffer and takes those CRs on the fly.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/number_forms.h"
#include "base/text_file.h"
#include "fuzz_support.h"

namespace fragsum::fuzz {
namespace {

constexpr size_t kMaxInput = 1 << 16;
// The reader's buffer size (text_file.cpp).
constexpr size_t kReaderBuffer = size_t{1} << 20;

class ModelReader {
 public:
  ModelReader(std::string_view file, bool end_at_any26) {
    if (end_at_any26) {
      size_t end = file.find('\x1a');
      if (end != std::string_view::npos) file = file.substr(0, end);
    } else if (!file.empty() && file.back() == '\x1a') {
      file.remove_suffix(1);
    }
    // Every LF that does not directly follow a CR is read as CR LF.
    for (size_t i = 0; i < file.size(); ++i) {
      if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) s_.push_back('\r');
      s_.push_back(file[i]);
    }
  }

  bool AtEnd() const { return pos_ >= s_.size(); }

  std::string Line() {
    std::string line;
    int prev = -1;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '\r') {
        if (prev == '\n') {
          line.push_back('\r');
          prev = '\r';
          continue;
        }
        if (Peek() == '\n') ++pos_;
        return line;
      }
      if (c != 0) line.push_back(c);
      prev = static_cast<unsigned char>(c);
    }
    return line;
  }

  std::string TextItem() {
    std::string item;
    SkipBlanks();
    if (Peek() == '"') {
      ++pos_;
      while (pos_ < s_.size()) {
        const char c = s_[pos_++];
        if (c == '"') break;
        if (c != 0) item.push_back(c);
      }
      SkipBlanks();
      ItemEnd();
      return item;
    }
    int prev = -1;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == ',') break;
      if (c == '\r') {
        if (prev == '\n') {
          prev = '\r';
          continue;
        }
        if (Peek() == '\n') ++pos_;
        break;
      }
      prev = static_cast<unsigned char>(c);
      if (c != 0 && c != '\n') item.push_back(c);
    }
    while (!item.empty() && item.back() == ' ') item.pop_back();
    return item;
  }

  // The bytes of the next number item.
  std::string NumberItem() {
    std::string bytes;
    SkipBlanks();
    int prev = -1;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == ' ' || c == ',') break;
      if (c == '\r' && prev != '\n') break;
      ++pos_;
      prev = static_cast<unsigned char>(c);
      if (c != 0) bytes.push_back(c);
    }
    SkipBlanks();
    ItemEnd();
    return bytes;
  }

 private:
  int Peek() const { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }
  void SkipBlanks() {
    while (Peek() == ' ') ++pos_;
  }
  void ItemEnd() {
    if (Peek() == ',') {
      ++pos_;
    } else if (Peek() == '\r') {
      ++pos_;
      if (Peek() == '\n') ++pos_;
    }
  }

  std::string s_;
  size_t pos_ = 0;
};

std::string Shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes.substr(0, 200)) {
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

bool SameNumber(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One read of kind `op` (0 line, 1 text item, 2 number item) on both.
void ReadBoth(int op, TextReader& reader, ModelReader& model, int step) {
  const std::string where = " at read " + std::to_string(step) + " (kind " + std::to_string(op) + ")";
  const bool at_end = model.AtEnd();
  Expect(reader.AtEnd() == at_end, "end-of-file test differs" + where);
  if (at_end) {
    bool failed = false;
    try {
      std::string text;
      if (op == 0) reader.ReadLine(text);
      if (op == 1) reader.ReadTextItem(text);
      if (op == 2) reader.ReadNumberItem();
    } catch (const Failure& failure) {
      failed = true;
      Expect(failure.number == kReadPastEnd, "read at the end: failure " +
                                                 std::to_string(failure.number) + where);
    }
    Expect(failed, "read at the end did not fail" + where);
    return;
  }
  if (op == 2) {
    const std::string bytes = model.NumberItem();
    const double got = reader.ReadNumberItem();
    Expect(SameNumber(got, TextValue(bytes)), "number item differs from <" + Shown(bytes) + ">" + where);
    return;
  }
  std::string got;
  std::string want;
  if (op == 0) {
    reader.ReadLine(got);
    want = model.Line();
  } else {
    reader.ReadTextItem(got);
    want = model.TextItem();
  }
  Expect(got == want, "got <" + Shown(got) + "> want <" + Shown(want) + ">" + where);
}

}  // namespace
}  // namespace fragsum::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fragsum;
  using namespace fragsum::fuzz;
  if (size < 2 || size > kMaxInput) return 0;
  const bool end_at_any26 = (data[0] & 1) == 0;
  const bool filler = (data[0] & 0x3e) == 0x3e;
  const size_t n = data[1];
  if (size < 2 + n) return 0;
  const uint8_t* ops = data + 2;
  std::string file;
  if (filler) file.assign(kReaderBuffer - 5 * (data[0] >> 6), 'a');
  file.append(reinterpret_cast<const char*>(data + 2 + n), size - 2 - n);

  const fs::path path = ProcessFolder() / "file.txt";
  WriteBytes(path, file);

  TextReader reader;
  reader.Open(path.string(), end_at_any26 ? EndByteRule::kEndAtAny26 : EndByteRule::kEndAtLast26);
  ModelReader model(file, end_at_any26);
  int step = 0;
  for (size_t i = 0; i < n; ++i) ReadBoth(ops[i] % 3, reader, model, step++);
  // The rest line by line, then one read too many.
  while (!model.AtEnd()) ReadBoth(0, reader, model, step++);
  ReadBoth(0, reader, model, step);
  reader.Close();
  return 0;
}
