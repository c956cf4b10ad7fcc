// The file system of a Windows host, through the ANSI functions of the
// Windows API (names are bytes in the process's code page, passed on as
// they are).
//
// - hidden and system are the entries' FILE_ATTRIBUTE_HIDDEN and
//   FILE_ATTRIBUTE_SYSTEM; every reparse point (a junction, a symbolic link,
//   a mount point, whatever its tag) is a link, so a descent through every
//   directory below never follows one and cannot loop;
// - short names are the system's 8.3 forms (hasShortNames is true);
// - names ignore case (namesIgnoreCase is true), so B.ngp and b.ngp are one
//   file and collecting keeps only the first;
// - "/" and "\\" both separate components, and "X:" names a drive's current
//   directory, as the system itself reads paths.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace romid {

class Win32FileSystem : public FileSystem {
 public:
  // GetFileAttributesA after dropping one trailing "/" or "\\" (kept in a
  // separator alone and after a drive colon); false for "" and when the
  // query fails.
  bool pathExists(const std::string& path) override;

  // FindFirstFileExA/FindNextFileA searching for dirPath followed by "*" (a
  // "\\" put between when dirPath ends in no separator or drive colon; ""
  // lists the current directory). Every name is matched by the caller, never
  // by the system's own wildcard rules.
  void listDirectory(const std::string& dirPath, ListSelection selection,
                     std::vector<DirectoryEntry>& entries) override;

  // GetVolumeInformationA on the root volumeRootOf(path) names; long names
  // when the maximum component length is above 12; nullopt when the query
  // fails. Each root is asked once: every word of the command line asks,
  // and a volume does not change its kind while the words are gathered.
  std::optional<bool> volumeSupportsLongNames(const std::string& path) override;

  // Always true.
  bool namesIgnoreCase() const override;

  // Always true.
  bool hasShortNames() const override;

  // Reads with CreateFileA/ReadFile until end of file, in binary: no byte is
  // translated. Identity is the volume serial number and the file index
  // (zero for a pipe or device, which have none). False for directories and
  // for anything that cannot be opened or read.
  bool readFile(const std::string& path, std::string& contents,
                FileIdentity& identity) override;
  bool readFileWithReason(const std::string& path, std::string& contents, FileIdentity& identity,
                          std::string& reason) override;

 private:
  std::map<std::string, std::optional<bool>> volumes_;  // answers by root
};

// The root directory whose volume a path lies on: "X:\\" for a drive prefix,
// "\\\\server\\share\\" for a path that begins with two separators and names
// a share, else "" (the current drive). Never fails.
std::string volumeRootOf(const std::string& path);

// The 8.3 short form of an entry: the system's alternate name when it gives
// one, else, for a name that already fits 8.3 (the system then keeps no
// second name), that name in upper case; else "" (the walk then makes one
// itself). Never fails.
std::string shortNameOf(const std::string& name, const std::string& alternateName);

// The listing entry for a search result with these names and file
// attributes (FILE_ATTRIBUTE_*). Never fails.
DirectoryEntry entryOf(const std::string& name, const std::string& alternateName,
                       std::uint32_t attributes);

// True when name is a valid upper-case 8.3 name: one to eight characters,
// optionally a period and one to three more, no lower-case letter, no
// blank, no second period and none of the characters 8.3 names forbid.
bool isUpperCaseShortName(const std::string& name);

}  // namespace romid
