/*
 * Makes a uniquely named directory below the system's temporary directory and deletes the whole
 * tree when the object dies. The constructor fixes path_, and the other methods join their names
 * to it. Write and MakeDir create missing directories on the way.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vesk::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vesk-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs a writable buffer, which then holds the
  // real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  fs::path p = fs::path(path_) / std::string(name);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

std::string TempDir::Read(std::string_view name) const {
  std::string p = !name.empty() && name[0] == '/' ? std::string(name) : *this / name;
  return ReadFile(p);
}

bool TempDir::Exists(std::string_view name) const { return fs::exists(*this / name); }

std::string TempDir::MakeDir(std::string_view name) const {
  fs::path p = fs::path(path_) / std::string(name);
  fs::create_directories(p);
  return p.string();
}

std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  // Set before the early return: a missing file and an empty one both give "".
  if (ok) *ok = static_cast<bool>(in);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vesk::testing
