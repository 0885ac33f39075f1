// What the fuzz sources built as several targets share: the build names the
// target with VESK_FUZZ_KIND, the source keeps a table of its kinds, and an
// input may start with a few bytes of choices before the file it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace vesk::fuzz {

// The entry of `table` whose `kind` is the one given (the build's
// VESK_FUZZ_KIND). A kind the table lacks is a mistake of the build: it
// aborts at the first input.
template <typename Entry, size_t N>
const Entry& EntryOfKind(const Entry (&table)[N], std::string_view kind) {
  for (const Entry& e : table) {
    if (e.kind == kind) return e;
  }
  std::fprintf(stderr, "no fuzz target kind %.*s\n", static_cast<int>(kind.size()), kind.data());
  std::abort();
}

// The file an input holds after `prefix` bytes of choices; none for an
// input shorter than its choices or longer than 64 KiB.
inline std::optional<std::string_view> FileAfter(const uint8_t* data, size_t size, size_t prefix) {
  if (size < prefix || size > 64 * 1024) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(data) + prefix, size - prefix);
}

}  // namespace vesk::fuzz
