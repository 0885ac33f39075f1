/*
 * Picks a base directory, then has mkdtemp create a unique one in it.
 */
#include "fuzz/scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vesk::fuzz {

std::string MakeScratchDirectory(std::string_view name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/dev/shm";
  struct stat st {};
  // A set but unusable TMPDIR also falls back to /tmp.
  if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(base.c_str(), W_OK) != 0) base = "/tmp";
  std::string templ = base + "/" + std::string(name) + "-XXXXXX";
  // Replaces the X's in place, so templ becomes the real path.
  if (mkdtemp(templ.data()) == nullptr) {
    std::perror(templ.c_str());
    std::abort();
  }
  return templ;
}

}  // namespace vesk::fuzz
