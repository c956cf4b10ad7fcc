// The file system of a POSIX host.
//
// POSIX knows no DOS attributes, no short names and no per-volume long-name
// switch, and its names mind case, so this implementation answers:
// - hidden means the name begins with "."; nothing is a system entry;
// - no short forms (hasShortNames is false), so nothing found on disk is
//   ever turned to lower case: on a disk that minds case a folded name
//   would name no file;
// - names mind case (namesIgnoreCase is false), so B.ngp and b.ngp are two
//   files and both are kept;
// - every volume uses long names;
// - a symbolic link is never a directory to the "directories" selection, so
//   a descent through every directory below never follows a link and cannot
//   loop; nor does it enter a link swapped in for a directory while it runs
//   (listDirectoryWithin);
// - the backslash and the colon are ordinary name bytes to the system: a
//   path reaches it byte for byte.
#pragma once

#include "platform/file_system.h"

namespace romid {

class PosixFileSystem : public FileSystem {
 public:
  // Uses stat after dropping one trailing "/" (not from "/" alone); false
  // for "" and whenever stat fails.
  bool pathExists(const std::string& path) override;

  // Lists with getdents64 (readdir where that is missing), taking the entry
  // types from the listing (d_type) and asking lstat only when it does not
  // say; "" lists ".".
  void listDirectory(const std::string& dirPath, ListSelection selection,
                     std::vector<DirectoryEntry>& entries) override;

  // With origin given, opens dirPath through no link in any component
  // (openat2 with RESOLVE_NO_SYMLINKS, on Linux) and takes it for the
  // parent's entry when its listing gives "." the entry's serial number, or
  // fstat or its ".." says so (a mount point's root); where a link is on the
  // way, or the system cannot resolve so, opens it with O_DIRECTORY and
  // O_NOFOLLOW and checks device and serial number with fstat, and with
  // fstatat of ".." where the serial number differs. EMFILE, ENFILE and
  // ENOMEM refuse.
  Listing listDirectoryWithin(const std::string& dirPath, const DirectoryOrigin* origin,
                              ListSelection selection, std::vector<DirectoryEntry>& entries,
                              FileIdentity* identity) override;

  // Always true.
  std::optional<bool> volumeSupportsLongNames(const std::string& path) override;

  // Always false.
  bool namesIgnoreCase() const override;

  // Always false.
  bool hasShortNames() const override;

  // Reads with open/read until end of file (a device other than a terminal
  // only as far as a seek to its end says, so /dev/zero holds nothing);
  // identity is st_dev/st_ino.
  // False for directories and for anything that cannot be opened or read.
  bool readFile(const std::string& path, std::string& contents,
                FileIdentity& identity) override;
  bool readFileWithReason(const std::string& path, std::string& contents, FileIdentity& identity,
                          std::string& reason) override;
};

}  // namespace romid
