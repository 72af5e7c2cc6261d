// Fixed-width little-endian numbers: the one coding of every binary format
// of the program (the player file, the record of the logs booked, the
// effects held back), so each file has the same bytes on any host and no
// number is copied as the bytes of a host's variable.
//
// PutX(std::string&, v) appends the bytes of v; PutX(char*, v) stores them
// at a place of exactly that width; GetX(const char*) reads them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fragsum {

namespace little_endian_detail {

template <typename U>
inline void Store(char* out, U v) {
  for (size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

template <typename U>
inline U Load(const char* in) {
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) {
    v |= static_cast<U>(static_cast<U>(static_cast<unsigned char>(in[i])) << (8 * i));
  }
  return v;
}

template <typename U>
inline void Append(std::string& out, U v) {
  char bytes[sizeof(U)];
  Store(bytes, v);
  out.append(bytes, sizeof(U));
}

}  // namespace little_endian_detail

inline void PutU16(char* out, uint16_t v) { little_endian_detail::Store(out, v); }
inline void PutI16(char* out, int16_t v) { PutU16(out, static_cast<uint16_t>(v)); }
inline void PutU32(char* out, uint32_t v) { little_endian_detail::Store(out, v); }
inline void PutI32(char* out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }
inline void PutU64(char* out, uint64_t v) { little_endian_detail::Store(out, v); }
inline void PutI64(char* out, int64_t v) { PutU64(out, static_cast<uint64_t>(v)); }

inline void PutU16(std::string& out, uint16_t v) { little_endian_detail::Append(out, v); }
inline void PutI16(std::string& out, int16_t v) { PutU16(out, static_cast<uint16_t>(v)); }
inline void PutU32(std::string& out, uint32_t v) { little_endian_detail::Append(out, v); }
inline void PutI32(std::string& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }
inline void PutU64(std::string& out, uint64_t v) { little_endian_detail::Append(out, v); }
inline void PutI64(std::string& out, int64_t v) { PutU64(out, static_cast<uint64_t>(v)); }

inline uint16_t GetU16(const char* in) { return little_endian_detail::Load<uint16_t>(in); }
inline int16_t GetI16(const char* in) { return static_cast<int16_t>(GetU16(in)); }
inline uint32_t GetU32(const char* in) { return little_endian_detail::Load<uint32_t>(in); }
inline int32_t GetI32(const char* in) { return static_cast<int32_t>(GetU32(in)); }
inline uint64_t GetU64(const char* in) { return little_endian_detail::Load<uint64_t>(in); }
inline int64_t GetI64(const char* in) { return static_cast<int64_t>(GetU64(in)); }

}  // namespace fragsum
