// The file-system services that wildcard expansion and response files need.
// Everything the expansion and the gathering learn of a disk goes through
// this interface, so tests can hand them an in-memory volume instead.
//
// Paths are byte strings handed to the system as they are; an
// implementation rewrites nothing in them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace romid {

// Which entries a directory listing admits.
enum class ListSelection {
  allButHidden,  // files, system entries, directories and links; no hidden entries
  directories,   // entries neither hidden, system nor links (the caller keeps the directories)
  everything,    // every entry, hidden ones too, so that one listing can serve
                 // both selections above when the caller filters with admits()
};

// One entry of a directory listing. The listing itself says which kind of
// entry it is; an implementation asks the system again only where the
// listing does not tell.
struct DirectoryEntry {
  std::string name;       // the entry's (long) name
  std::string shortName;  // the platform's 8.3 form in upper case; empty when it gives none
  bool isDirectory = false;  // a directory itself, not a link to one
  bool isHidden = false;
  bool isSystem = false;
  bool isLink = false;  // a symbolic link, whatever it points to
  std::uint64_t serial = 0;  // the entry's file serial number as listed; 0 when none is given
};

// True when selection admits entry; everything admits every entry.
inline bool admits(ListSelection selection, const DirectoryEntry& entry) {
  switch (selection) {
    case ListSelection::allButHidden:
      return !entry.isHidden;
    case ListSelection::directories:
      return !entry.isHidden && !entry.isSystem && !entry.isLink;
    case ListSelection::everything:
      return true;
  }
  return false;
}

// Identifies one file independent of the name it was reached by.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Where a walk found a directory: the identity of the directory it was
// listed in, and its entry's serial number there.
struct DirectoryOrigin {
  FileIdentity parent;
  std::uint64_t serial = 0;
};

// What a listing for a walk came to.
enum class Listing {
  done,     // listed, or nothing to list (missing, unreadable, not that directory)
  refused,  // the system is short of descriptors or memory: nothing was listed,
            // and the same request may succeed where more of them are to be had
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when path names an existing file or directory, hidden ones too;
  // one trailing separator is ignored except in "/" alone (and, where the
  // platform has drives, after a drive colon); the empty path never exists.
  virtual bool pathExists(const std::string& path) = 0;

  // Appends to entries every entry of dirPath that selection admits, each
  // once, in the order the platform lists them ("." and ".." included where
  // the platform lists them). dirPath empty means the current directory; it
  // may end in a separator or a drive colon. A directory that does not exist
  // or cannot be read adds nothing.
  virtual void listDirectory(const std::string& dirPath, ListSelection selection,
                             std::vector<DirectoryEntry>& entries) = 0;

  // listDirectory for a walk down a tree. With origin given, dirPath is
  // listed only if it is still the directory its parent's listing showed:
  // a directory, not a link to one, that has the entry's serial number or
  // has that parent for its own; a directory swapped for a link or for
  // another directory since adds nothing. identity, when given, receives the
  // listed directory's (for its entries' origin); it is left alone when
  // nothing is listed. The default lists with listDirectory, checks nothing
  // and never refuses.
  virtual Listing listDirectoryWithin(const std::string& dirPath, const DirectoryOrigin* origin,
                                      ListSelection selection, std::vector<DirectoryEntry>& entries,
                                      FileIdentity* identity) {
    (void)origin;
    (void)identity;
    listDirectory(dirPath, selection, entries);
    return Listing::done;
  }

  // Whether the volume that path names (its drive prefix, a share for a path
  // beginning with two backslashes, else the current drive) uses long names;
  // nullopt when the query fails.
  virtual std::optional<bool> volumeSupportsLongNames(const std::string& path) = 0;

  // True when names on this platform ignore ASCII case, so two names that
  // differ only in case name the same file.
  virtual bool namesIgnoreCase() const = 0;

  // True when the platform keeps 8.3 short forms of names (given in
  // DirectoryEntry::shortName); when false, no name is ever taken for its
  // own short form, so none found on disk is turned to lower case.
  virtual bool hasShortNames() const = 0;

  // Reads the whole file at path into contents, to its end (also when its
  // size cannot be learnt by seeking, as for pipes), and gives its identity;
  // false when path cannot be opened and read as a file or stream (missing,
  // a directory, unreadable, a read error), with contents left empty.
  virtual bool readFile(const std::string& path, std::string& contents,
                        FileIdentity& identity) = 0;

  // As readFile, and when it fails, reason says why in the system's words
  // ("No such file or directory", "Is a directory"...). An implementation
  // that cannot tell gives a reason of its own.
  virtual bool readFileWithReason(const std::string& path, std::string& contents,
                                  FileIdentity& identity, std::string& reason) {
    if (readFile(path, contents, identity)) return true;
    reason = "cannot be read";
    return false;
  }
};

}  // namespace romid
