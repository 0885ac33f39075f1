// A binary record in its file layout: a block of exactly its file size with
// typed, little-endian accessors at fixed offsets. Bytes that no accessor
// touches keep whatever was read, so a record written back changes only the
// fields the door changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vesk {

template <size_t Size>
class RecordBlock {
 public:
  static constexpr size_t kSize = Size;

  std::array<uint8_t, Size> bytes{};

  bool operator==(const RecordBlock&) const = default;

  void Clear() { bytes.fill(0); }
  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }

  uint8_t U8(size_t off) const { return bytes[off]; }
  void SetU8(size_t off, uint8_t v) { bytes[off] = v; }
  bool Bool(size_t off) const { return bytes[off] != 0; }
  void SetBool(size_t off, bool v) { bytes[off] = v ? 1 : 0; }
  uint16_t U16(size_t off) const { return static_cast<uint16_t>(bytes[off] | bytes[off + 1] << 8); }
  void SetU16(size_t off, uint16_t v) {
    bytes[off] = static_cast<uint8_t>(v);
    bytes[off + 1] = static_cast<uint8_t>(v >> 8);
  }
  int16_t I16(size_t off) const { return static_cast<int16_t>(U16(off)); }
  void SetI16(size_t off, int16_t v) { SetU16(off, static_cast<uint16_t>(v)); }
  uint32_t U32(size_t off) const {
    return static_cast<uint32_t>(bytes[off]) | static_cast<uint32_t>(bytes[off + 1]) << 8 |
           static_cast<uint32_t>(bytes[off + 2]) << 16 | static_cast<uint32_t>(bytes[off + 3]) << 24;
  }
  void SetU32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  int32_t I32(size_t off) const { return static_cast<int32_t>(U32(off)); }
  void SetI32(size_t off, int32_t v) { SetU32(off, static_cast<uint32_t>(v)); }

  // A counted string of capacity `cap` at `off`: its length byte, cut to the
  // capacity and to the end of the block.
  std::string Str(size_t off, size_t cap) const {
    size_t len = bytes[off];
    if (len > cap) len = cap;
    if (off + 1 + len > Size) len = Size - off - 1;
    return std::string(reinterpret_cast<const char*>(bytes.data() + off + 1), len);
  }
  // Writes the length byte and the characters, cut to the capacity; the bytes
  // behind the text keep what they held. The characters go in one block copy:
  // GCC 12 at -O2 lost the length byte of a string stored by a byte loop into a
  // local record that was then copied out (the records test keeps the case).
  void SetStr(size_t off, size_t cap, std::string_view s) {
    size_t len = s.size() < cap ? s.size() : cap;
    if (off + 1 + len > Size) len = Size - off - 1;
    bytes[off] = static_cast<uint8_t>(len);
    if (len > 0) std::memcpy(bytes.data() + off + 1, s.data(), len);
  }
  // A counted string whose capacity the layout leaves open: its length byte
  // taken as it stands, up to the end of the block.
  std::string OpenStr(size_t off) const { return Str(off, 255); }
};

}  // namespace vesk
