// The file-system services that wildcard expansion and response files need.
// Everything the expansion and the gathering learn of a disk goes through
// this interface, so tests can hand them an in-memory volume instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace romid {

// Which entries a directory listing admits.
enum class ListSelection {
  allButHidden,  // files, system entries and directories; no hidden entries
  directories,   // entries neither hidden nor system (the caller keeps the directories)
};

// One entry of a directory listing.
struct DirectoryEntry {
  std::string name;       // long name when long names are in use, else the 8.3 name
  std::string shortName;  // the platform's 8.3 form in upper case; empty when it gives none
  bool isDirectory = false;
  bool isHidden = false;
  bool isSystem = false;
};

// Identifies one file independent of the name it was reached by.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when path names an existing file or directory, hidden ones too;
  // one trailing separator is ignored except after a drive colon or in "/"
  // alone; the empty path never exists.
  virtual bool pathExists(const std::string& path) = 0;

  // Appends to entries every entry of dirPath that selection admits (dirPath
  // empty: the current directory; it may end in a separator or a drive
  // colon); a directory that does not exist or cannot be read adds nothing.
  virtual void listDirectory(const std::string& dirPath, ListSelection selection,
                             std::vector<DirectoryEntry>& entries) = 0;

  // Whether the volume holding path uses long names; nullopt when the query
  // fails.
  virtual std::optional<bool> volumeSupportsLongNames(const std::string& path) = 0;

  // True when names on this platform ignore ASCII case, so two names that
  // differ only in case name the same file.
  virtual bool namesIgnoreCase() const = 0;

  // Reads the whole file at path into contents, to its end, and gives its
  // identity; false when path cannot be opened and read as a regular file or
  // stream (missing, a directory, unreadable), with contents left empty.
  virtual bool readFile(const std::string& path, std::string& contents,
                        FileIdentity& identity) = 0;
};

}  // namespace romid
