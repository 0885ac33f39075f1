// Builds the BBS's language files byte by byte for tests: a .RAL file of
// numbered prompts and LANGUAGE.RA records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vesk::testing {

inline void AppendU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// The smallest stored position W whose file offset W - W div 256 is `offset`.
inline uint16_t StoredPosition(uint16_t offset) {
  for (uint32_t w = offset;; ++w) {
    if (w - w / 256 == offset) return static_cast<uint16_t>(w);
  }
}

struct RalPrompt {
  uint8_t colour = 0;
  std::string text;  // raw bytes as stored, trailing 00h/FFh included
};

// A .RAL file with prompts 1 to `count`; prompts missing from `prompts` are
// stored with colour 0 and an empty text.
inline std::string BuildRal(uint16_t count, const std::map<uint16_t, RalPrompt>& prompts) {
  std::string header;
  AppendU16(header, count);
  std::string body;
  const size_t base = 2 + 2 * static_cast<size_t>(count);
  for (uint16_t k = 1; k <= count; ++k) {
    AppendU16(header, StoredPosition(static_cast<uint16_t>(base + body.size())));
    auto it = prompts.find(k);
    const RalPrompt p = it == prompts.end() ? RalPrompt{} : it->second;
    body.push_back(static_cast<char>(p.colour));
    body += p.text;
  }
  return header + body;
}

// One 466-byte LANGUAGE.RA record.
inline std::string LanguageRecordBytes(std::string_view name, std::string_view ral_file,
                                       std::string_view text_directory = {}) {
  std::string record(466, '\0');
  auto put = [&record](size_t off, std::string_view s) {
    record[off] = static_cast<char>(s.size());
    record.replace(off + 1, s.size(), s);
  };
  put(0, name);
  put(22, ral_file);
  put(144, text_directory);
  return record;
}

}  // namespace vesk::testing
