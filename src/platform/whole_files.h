// Files written whole, so that another program never finds one half written
// and a failure (a full disk, a file size limit) never costs the old one.
//
// A file that is made is created new: never an existing file, never through
// a symbolic link planted at its name. A file that is rewritten goes to a new
// file beside it, which a rename then puts in its place: until the rename the
// old file is there whole, after it the new one; the new file has the old
// one's mode (and owner, where the process may give it). A symbolic link at a
// name that is rewritten is not followed and not replaced: that is refused.
//
// Every call returns 0 or the errno value of the failure; on a failure no new
// file is left behind.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace vesk::platform {

// Creates `path` new with `bytes` in it (mode `mode` less the umask).
// EEXIST when anything, a link included, is at that name.
int CreateNewFile(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// Rewrites the regular file at `path` whole with `bytes`; a file that is not
// there is made (mode 0644 less the umask). ELOOP for a link at `path`,
// EINVAL for anything else that is not a regular file.
int ReplaceFile(const std::string& path, std::string_view bytes);

// The steps of a rewrite, for a caller that must hold the new file (its
// sharing locks) before it takes the old one's name.
class FileBeside {
 public:
  FileBeside() = default;
  ~FileBeside();  // an uncommitted new file is removed
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  // Makes the new file in the directory of `path`, with the mode and owner
  // of `old` (the file it replaces), or mode 0644 less the umask when
  // `old` is null (nothing there yet).
  int Begin(const std::string& path, const struct stat* old);
  int Descriptor() const { return fd_; }
  // Writes all of `bytes` at the end of what was written.
  int Write(std::string_view bytes);
  // Copies the bytes of `from` (a descriptor) from `offset` to its end.
  int CopyRest(int from, off_t offset);
  // Flushes the new file to the disk (with `to_disk`) and renames it over
  // `path`. The descriptor stays open (now the file at `path`) for the
  // caller to take.
  int Commit(bool to_disk = true);
  // Gives the descriptor up to the caller (after Commit).
  int Release();

 private:
  int fd_ = -1;
  std::string target_;
  std::string temp_;
  bool committed_ = false;
};

}  // namespace vesk::platform
