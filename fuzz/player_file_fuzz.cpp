// The player file: any bytes as plrdata/players.dat, then a fuzzed run of
// bookings (kills, suicides, look-ups, closing and opening again), checked
// against a model of the booking rules that works on the file's bytes
// directly: a record is found by scanning from record 1 for its 20-byte name
// field and a new name is written after the last whole record. The record
// numbers handed out, the failures and the file left at the end must agree
// byte for byte.
//
// Where the rules leave the choice open, the model holds the program's
// choice: a booking that would need a record beyond 32767, a number beyond
// its field, a kill's rating share beyond 16 bits or a day beyond 32 bits is
// failure 6 and changes nothing (a suicide's share has no 16-bit limit); two names of one record book both the kill
// and the death on it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "fuzz_support.h"
#include "playerdb/player_database.h"

namespace fragsum::fuzz {
namespace {

constexpr size_t kMaxInput = 1 << 13;
constexpr size_t kRecordSize = 36;
constexpr size_t kMaxRecords = 32767;

struct Record {
  std::string key;  // the 20-byte name field
  int64_t kills, deaths, rating, day;
};

int32_t Field(const std::string& file, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(file[at + i]);
  return static_cast<int32_t>(v);
}

void PutField(std::string& file, size_t at, int64_t value) {
  uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(value));
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

bool Fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Thrown by the model where the program must fail with failure 6.
struct ModelOverflow {};

class ModelFile {
 public:
  ModelFile(std::string bytes, float today) : file_(std::move(bytes)) {
    const double day = std::nearbyint(static_cast<double>(today));
    day_ok_ = day >= INT32_MIN && day <= INT32_MAX;  // false for NaN too
    day_ = day_ok_ ? static_cast<int64_t>(day) : 0;
  }

  const std::string& bytes() const { return file_; }

  // The record number of a name, adding a record for a new one.
  int FindPlayerRecord(std::string_view name) {
    changed_.clear();  // what a failed booking had worked out
    std::vector<Record> pending;
    int r = Resolve(Key(name), pending);
    Commit(pending);
    return r;
  }

  void RecordKill(std::string_view killer, std::string_view victim) {
    changed_.clear();  // what a failed booking had worked out
    std::vector<Record> pending;
    const int rk = Resolve(Key(killer), pending);
    if (killer == victim) {
      Record rec = Get(rk, pending);
      const int64_t share = SuicideShare(rec.rating);
      rec.kills = Checked(rec.kills + 1);
      rec.deaths = Checked(rec.deaths + 1);
      rec.rating = std::max<int64_t>(Checked(rec.rating - share), 1000);
      rec.day = Day();
      Put(rk, rec, pending);
      Commit(pending);
      return;
    }
    const int rv = Resolve(Key(victim), pending);
    Record k = Get(rk, pending);
    const int64_t share = Share(Get(rv, pending).rating);
    k.kills = Checked(k.kills + 1);
    k.rating = Checked(k.rating + share);
    k.day = Day();
    Put(rk, k, pending);
    Record v = Get(rv, pending);  // the killer's record again when both share it
    v.deaths = Checked(v.deaths + 1);
    v.rating = std::max<int64_t>(Checked(v.rating - share), 1000);
    v.day = Day();
    Put(rv, v, pending);
    Commit(pending);
  }

 private:
  static std::string Key(std::string_view name) {
    std::string key(name.substr(0, 20));
    key.resize(20, ' ');
    return key;
  }

  size_t Whole() const { return file_.size() / kRecordSize; }

  int64_t Day() const {
    if (!day_ok_) throw ModelOverflow{};
    return day_;
  }

  static int64_t Checked(int64_t v) {
    if (!Fits32(v)) throw ModelOverflow{};
    return v;
  }

  // A suicide's share has no 16-bit limit: a 32-bit rating over 200 fits.
  static int64_t SuicideShare(int64_t rating) {
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(rating) / 200.0));
  }

  // A kill's share is a 16-bit value.
  static int64_t Share(int64_t rating) {
    const double t = std::nearbyint(static_cast<double>(rating) / 200.0);
    if (t < -32768 || t > 32767) throw ModelOverflow{};
    return static_cast<int64_t>(t);
  }

  Record Read(int r) const {
    const size_t at = static_cast<size_t>(r - 1) * kRecordSize;
    return {file_.substr(at, 20), Field(file_, at + 20), Field(file_, at + 24),
            Field(file_, at + 28), Field(file_, at + 32)};
  }

  // Records are numbered from 1; pending ones follow the file's whole records.
  int Resolve(const std::string& key, std::vector<Record>& pending) {
    const size_t scanned = std::min(Whole(), kMaxRecords);
    for (size_t r = 1; r <= scanned; ++r) {
      if (file_.compare((r - 1) * kRecordSize, 20, key) == 0) return static_cast<int>(r);
    }
    for (size_t i = 0; i < pending.size(); ++i) {
      if (pending[i].key == key) return static_cast<int>(Whole() + i + 1);
    }
    if (Whole() + pending.size() + 1 > kMaxRecords) throw ModelOverflow{};
    pending.push_back({key, 0, 0, 1000, Day()});
    return static_cast<int>(Whole() + pending.size());
  }

  Record Get(int r, const std::vector<Record>& pending) const {
    const size_t whole = Whole();
    if (static_cast<size_t>(r) > whole) return pending[r - whole - 1];
    auto it = changed_.find(r);
    return it != changed_.end() ? it->second : Read(r);
  }

  void Put(int r, const Record& rec, std::vector<Record>& pending) {
    const size_t whole = Whole();
    if (static_cast<size_t>(r) > whole) {
      pending[r - whole - 1] = rec;
    } else {
      changed_[r] = rec;
    }
  }

  // Writes the booking's records into the file once nothing can fail.
  void Commit(std::vector<Record>& pending) {
    for (auto& [r, rec] : changed_) Write(r, rec);
    changed_.clear();
    for (const Record& rec : pending) {
      file_.resize(Whole() * kRecordSize);  // a torn record at the end is overwritten
      Write(static_cast<int>(Whole() + 1), rec);
    }
  }

  void Write(int r, const Record& rec) {
    const size_t at = static_cast<size_t>(r - 1) * kRecordSize;
    if (file_.size() < at + kRecordSize) file_.resize(at + kRecordSize);
    file_.replace(at, 20, rec.key);
    PutField(file_, at + 20, rec.kills);
    PutField(file_, at + 24, rec.deaths);
    PutField(file_, at + 28, rec.rating);
    PutField(file_, at + 32, rec.day);
  }

  std::string file_;
  bool day_ok_ = true;
  int64_t day_ = 0;
  std::map<int, Record> changed_;
};

// The input read front to back; zeros once it runs out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t left() const { return size_ - pos_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string Bytes(size_t n) {
    n = std::min(n, left());
    std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A name for the next booking: a new one, one used before, one that shares
// its 20-byte name field with one used before, or the name of a record of
// the file as it was opened.
std::string PickName(Input& in, std::vector<std::string>& used, const std::string& file) {
  const int how = in.Byte() % 6;
  std::string name;
  const size_t whole = file.size() / kRecordSize;
  if (how == 5 && whole > 0) {
    // Mostly one of the last few records, where the fuzzed ones are.
    size_t r = in.Byte();
    r = r < whole ? whole - 1 - r : (r * 131) % whole;
    name = file.substr(r * kRecordSize, 20);
    if (in.Byte() & 1) {
      while (!name.empty() && name.back() == ' ') name.pop_back();
    }
  } else if (how == 0 || how == 5 || used.empty()) {
    name = in.Bytes(in.Byte() % 29);
  } else {
    const std::string& old = used[in.Byte() % used.size()];
    if (how == 1 || how == 2) {
      name = old;
    } else if (how == 3) {
      name = old + std::string(1 + in.Byte() % 3, ' ');
    } else {
      name = old.substr(0, 20) + in.Bytes(in.Byte() % 7);
      if (old.size() < 20) name = old + std::string(20 - old.size(), ' ') + "x";
    }
  }
  if (used.size() < 64) used.push_back(name);
  return name;
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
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

std::string FillerRecords(size_t count) {
  std::string bytes;
  bytes.reserve(count * kRecordSize);
  char record[kRecordSize];
  for (size_t i = 0; i < count; ++i) {
    std::memset(record, 0, sizeof record);
    std::snprintf(record, 21, "filler %-13zu", i);
    record[28] = static_cast<char>(0xe8);  // rating 1000
    record[29] = 0x03;
    bytes.append(record, sizeof record);
  }
  return bytes;
}

}  // namespace
}  // namespace fragsum::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fragsum;
  using namespace fragsum::fuzz;
  if (size > kMaxInput) return 0;
  Input in(data, size);

  // Byte 0: the day (bits 0 to 2) and a nearly or quite full file (bits 3 to
  // 7 all set); bytes 1 to 4: the day number; bytes 5 and 6: the length of
  // the file's bytes that follow; then the bookings.
  const uint8_t head = in.Byte();
  const std::string day_bytes = in.Bytes(4) + std::string(4, '\0');
  float today;
  if ((head & 7) == 7) {
    std::memcpy(&today, day_bytes.data(), sizeof today);
  } else {
    today = static_cast<float>(static_cast<int16_t>(static_cast<uint8_t>(day_bytes[0]) |
                                                    static_cast<uint8_t>(day_bytes[1]) << 8));
    if ((head & 7) == 6) today += 0.5f;
  }
  std::string file;
  if ((head >> 3) == 31) file = FillerRecords(kMaxRecords - day_bytes[2] % 4);
  const size_t length = in.Byte() | static_cast<size_t>(in.Byte()) << 8;
  file += in.Bytes(length);

  const fs::path dir = ProcessFolder();
  const std::string path = (dir / "players.dat").string();
  WriteBytes(path, file);

  // FRAGSUM_FUZZ_TRACE=1 prints every booking, for looking into a finding.
  static const bool trace = std::getenv("FRAGSUM_FUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "today %g, file of %zu bytes\n", today, file.size());
  ModelFile model(file, today);
  PlayerDatabase db;
  db.Open(path, today);
  std::vector<std::string> used;
  for (int step = 0; step < 200 && in.left() > 0; ++step) {
    const int op = in.Byte() % 10;
    const std::string where = " at step " + std::to_string(step);
    if (op == 9) {
      if (in.Byte() & 1) {
        db.Close();
      } else {
        db.CloseQuietly();
      }
      Expect(ReadBytes(path) == model.bytes(), "file after closing differs" + where);
      db.Open(path, today);
      continue;
    }
    std::string a = PickName(in, used, file);
    std::string b = op < 3 ? a : PickName(in, used, file);
    if (trace) {
      std::fprintf(stderr, "step %d: op %d <%s> <%s>\n", step, op, Escaped(a).c_str(),
                   Escaped(b).c_str());
    }
    bool model_failed = false;
    std::optional<int> want;
    try {
      if (op == 8) {
        want = model.FindPlayerRecord(a);
      } else {
        model.RecordKill(a, b);
      }
    } catch (const ModelOverflow&) {
      model_failed = true;
    }
    bool failed = false;
    int got = 0;
    try {
      if (op == 8) {
        got = db.FindPlayerRecord(a);
      } else {
        db.RecordKill(a, b);
      }
    } catch (const Failure& failure) {
      failed = true;
      Expect(failure.number == kOverflow, "failure " + std::to_string(failure.number) + where);
    }
    Expect(failed == model_failed, std::string(failed ? "failed" : "did not fail") + where);
    if (want && !failed) Expect(got == *want, "record number differs" + where);
  }
  db.Close();
  const std::string actual = ReadBytes(path);
  if (actual != model.bytes()) {
    size_t at = 0;
    while (at < actual.size() && at < model.bytes().size() && actual[at] == model.bytes()[at]) ++at;
    const size_t start = at / kRecordSize * kRecordSize;
    Broken("file at the end differs from byte " + std::to_string(at) + " (record " +
           std::to_string(at / kRecordSize + 1) + "; " + std::to_string(actual.size()) +
           " bytes, model " + std::to_string(model.bytes().size()) + "): <" +
           Escaped(actual.substr(start, kRecordSize)) + "> model <" +
           Escaped(model.bytes().substr(start, kRecordSize)) + ">");
  }
  return 0;
}
