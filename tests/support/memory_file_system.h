// An in-memory, DOS-flavoured file system for tests.
//
// Paths: an optional drive prefix (a letter and a colon), then components
// separated by "/" or "\\"; a path whose first component follows a separator
// starts at the drive's root, any other at that drive's current directory.
// "." and ".." are understood; empty components are skipped. Components are
// looked up by long name or short name, without regard to ASCII case unless
// setIgnoreCase(false).
//
// Listings give, for a directory other than a root, "." and ".." first, then
// the entries in the order they were added, so a test decides the order the
// disk hands out. Every name has an upper-case 8.3 short form: given by the
// test or made from the long name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace romid {

// Attributes of a new in-memory entry; shortName empty: made from the long
// name (the long name itself when it already is an upper-case 8.3 name).
struct MemoryAttributes {
  bool hidden = false;
  bool system = false;
  std::string shortName;
};

class MemoryFileSystem : public FileSystem {
 public:
  using Attributes = MemoryAttributes;

  // Starts with drive c: holding an empty root, current on c: at its root.
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  // Adds a directory, and any missing directory above it; an existing one
  // only gets the attributes.
  void addDirectory(const std::string& path, const Attributes& attributes = {});

  // Adds a file (and any missing directory above it), replacing an entry of
  // that name; it gets an identity of its own.
  void addFile(const std::string& path, const std::string& contents = {},
               const Attributes& attributes = {});

  // Adds path as a second name for the existing file target: the same
  // contents and identity. Nothing happens when target is not a file.
  void addLink(const std::string& path, const std::string& target);

  // Removes the entry at path, with everything under it; a missing path is
  // ignored. Safe to call from the listing hook.
  void remove(const std::string& path);

  // An unreadable directory lists nothing; an unreadable file cannot be
  // read. Both still exist.
  void setUnreadable(const std::string& path, bool unreadable = true);

  // Replaces the contents of an existing file, keeping its identity.
  void setContents(const std::string& path, const std::string& contents);

  // The drive a path without prefix is on; the drive gets a root if new.
  void setCurrentDrive(char drive);

  // The current directory of drive, as a path from its root ("" the root).
  void setCurrentDirectory(char drive, const std::string& directory);

  // Whether the volume on drive uses long names (default yes); the drive
  // gets a root if new.
  void setLongNames(char drive, bool on);

  // Makes volumeSupportsLongNames fail (nullopt) while set.
  void failLongNameQuery(bool fail = true);

  // Whether lookups ignore ASCII case (default yes); namesIgnoreCase says the same.
  void setIgnoreCase(bool ignore);

  // Whether the platform gives short forms (default yes).
  void setShortNames(bool on);

  // Called with dirPath at the start of every listDirectory, before the
  // directory is looked up: a test may remove or hide entries from it.
  std::function<void(const std::string& dirPath)> beforeListing;

  // Every dirPath listDirectory was asked for, in order.
  std::vector<std::string> listed;

  // The path of the last volumeSupportsLongNames query.
  std::optional<std::string> lastVolumeQuery;

  bool pathExists(const std::string& path) override;
  void listDirectory(const std::string& dirPath, ListSelection selection,
                     std::vector<DirectoryEntry>& entries) override;
  std::optional<bool> volumeSupportsLongNames(const std::string& path) override;
  bool namesIgnoreCase() const override;
  bool hasShortNames() const override;
  bool readFile(const std::string& path, std::string& contents,
                FileIdentity& identity) override;

 private:
  struct FileData;
  struct Node;

  struct Drive {
    std::unique_ptr<Node> root;
    std::string currentDirectory;
    bool longNames = true;
  };

  Drive& driveFor(char letter);
  // The node that path names, or nullptr; parentOut gets the node above it
  // and leafOut the last component when the parent exists.
  Node* resolve(const std::string& path, Node** parentOut = nullptr,
                std::string* leafOut = nullptr);
  Node* makeDirectories(const std::string& path, std::string* leafOut);
  Node* findChild(Node& parent, const std::string& name);
  std::string makeShortName(Node& parent, const std::string& longName);

  std::map<char, Drive> drives_;
  char currentDrive_ = 'c';
  bool failLongNameQuery_ = false;
  bool ignoreCase_ = true;
  bool shortNames_ = true;
  std::uint64_t nextInode_ = 1;
};

}  // namespace romid
