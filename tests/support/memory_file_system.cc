/*
 * Keeps one tree of nodes per drive letter and answers the file system calls from it. Lookups go
 * through resolve, which walks a path from its drive's root; additions go through makeDirectories,
 * which finds or creates the holding directory, after which the new node is hung there. Parents
 * own their children, so a node pointer is good only until that entry is removed or replaced. File
 * contents and identity sit in a block that several names can share. The case setting steers every
 * name comparison, so changing it affects entries already added.
 */
#include "support/memory_file_system.h"

#include <algorithm>

#include "platform/ascii.h"

namespace romid {

// Kept apart from Node so that linked names see the same contents, identity and unreadable flag.
struct MemoryFileSystem::FileData {
  std::string contents;
  FileIdentity identity;
  bool unreadable = false;
};

// A directory or one name of a file. The children vector owns the nodes below and its order is the
// listing order; parent is a plain back pointer, null only for a drive's root.
struct MemoryFileSystem::Node {
  std::string name;
  std::string shortName;
  bool isDirectory = false;
  bool hidden = false;
  bool system = false;
  bool unreadable = false;  // directories only; files keep it in data
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  std::shared_ptr<FileData> data;  // files only; shared by every name of the file
};

namespace {


bool equalNames(const std::string& a, const std::string& b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ignoreCase ? lowerAscii(a[i]) != lowerAscii(b[i]) : a[i] != b[i]) return false;
  }
  return true;
}

bool hasDrivePrefix(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return false;
  char c = lowerAscii(path[0]);
  return isLowerAscii(c);
}

// True for a name that is its own upper-case 8.3 form.
bool isShortName(const std::string& name) {
  // "." and ".." count as short names and so keep their form; an empty name does not.
  if (name.empty() || name == "." || name == "..") return !name.empty();
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  // The split was at the first dot, so a second one ends up in ext and is caught here: "A.B.C"
  // gives ext "B.C", short enough but refused.
  for (char c : base + ext) {
    if (c == '.' || c == ' ' || isLowerAscii(c)) return false;
  }
  return true;
}

// Runs of separators and those at either end yield no components, so "/a//b/" gives "a" and "b".
// Whether the path was rooted is lost here; callers look at its first character themselves.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (isPathSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() { driveFor('c'); }

// Defined here, where Node is complete, because destroying the drives deletes nodes through
// unique_ptr.
MemoryFileSystem::~MemoryFileSystem() = default;

// Creates the drive on first use, unlike resolve, which treats an unknown drive as a missing path.
// Letters are lowered so that "C:" and "c:" are one drive.
MemoryFileSystem::Drive& MemoryFileSystem::driveFor(char letter) {
  Drive& drive = drives_[lowerAscii(letter)];
  if (!drive.root) {
    drive.root = std::make_unique<Node>();
    drive.root->isDirectory = true;
  }
  return drive;
}

// The first match in insertion order wins, by long or short name. Short names match here even when
// setShortNames(false) keeps them out of listings.
MemoryFileSystem::Node* MemoryFileSystem::findChild(Node& parent, const std::string& name) {
  for (auto& child : parent.children) {
    if (equalNames(child->name, name, ignoreCase_) ||
        equalNames(child->shortName, name, ignoreCase_)) {
      return child.get();
    }
  }
  return nullptr;
}

// Joins the drive's current directory, if the path is relative, with the path's own components and
// walks them from the root. With "games" current on c:, "c:a/b" walks games, a, b. When only the
// last component is missing the result is null but parentOut is still set; on an earlier failure
// the out parameters are left untouched, so callers must initialise them.
MemoryFileSystem::Node* MemoryFileSystem::resolve(const std::string& path, Node** parentOut,
                                                  std::string* leafOut) {
  char letter = currentDrive_;
  std::string rest = path;
  if (hasDrivePrefix(path)) {
    letter = lowerAscii(path[0]);
    rest = path.substr(2);
  }
  // find rather than driveFor, so that a mere query never brings a drive into being.
  auto found = drives_.find(letter);
  if (found == drives_.end()) return nullptr;
  Drive& drive = found->second;
  std::vector<std::string> parts;
  if (rest.empty() || !isPathSeparator(rest[0])) parts = splitPath(drive.currentDirectory);
  for (auto& part : splitPath(rest)) parts.push_back(part);

  Node* node = drive.root.get();
  Node* parent = nullptr;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (!node || !node->isDirectory) return nullptr;
    Node* next;
    if (part == ".") {
      next = node;
    } else if (part == "..") {
      // At a root ".." stays at the root.
      next = node->parent ? node->parent : node;
    } else {
      next = findChild(*node, part);
    }
    // Not reached for a path without components, such as "/", so the root comes back with a null
    // parent.
    if (i + 1 == parts.size()) {
      parent = node;
      if (leafOut) *leafOut = part;
    }
    node = next;
  }
  if (parentOut) *parentOut = parent;
  return node;
}

// Must run before the new node joins parent, or the node could collide with itself. "readme.txt"
// becomes "README.TXT" if that is free; "long file name.text" becomes "LONGFI~1.TEX", then
// "LONGFI~2.TEX" for the next clash.
std::string MemoryFileSystem::makeShortName(Node& parent, const std::string& longName) {
  if (isShortName(longName)) return longName;
  std::string upper = longName;
  for (char& c : upper) c = upperAscii(c);
  if (isShortName(upper) && !findChild(parent, upper)) return upper;
  std::string base, ext;
  std::size_t dot = longName.rfind('.');
  // The last dot splits off the extension, but a leading dot does not: ".profile" is all stem and
  // gives "PROFIL~1".
  std::string stem = dot == std::string::npos || dot == 0 ? longName : longName.substr(0, dot);
  if (dot != std::string::npos && dot != 0) {
    for (char c : longName.substr(dot + 1)) {
      if (c != ' ' && c != '.' && ext.size() < 3) ext += upperAscii(c);
    }
  }
  for (char c : stem) {
    if (c != ' ' && c != '.' && base.size() < 6) base += upperAscii(c);
  }
  for (int n = 1;; ++n) {
    std::string candidate = base + "~" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
    if (!findChild(parent, candidate)) return candidate;
  }
}

MemoryFileSystem::Node* MemoryFileSystem::makeDirectories(const std::string& path,
                                                          std::string* leafOut) {
  // Creates every directory above the last component and gives that
  // component back; the result is the directory that will hold it.
  std::string prefix;
  std::string rest = path;
  if (hasDrivePrefix(path)) {
    prefix = path.substr(0, 2);
    rest = path.substr(2);
    // Has to come before the resolve below, which would find nothing on a drive not yet created.
    driveFor(path[0]);
  }
  std::vector<std::string> parts = splitPath(rest);
  // A path that names only a root or a drive has no leaf to add, so the callers do nothing.
  if (parts.empty()) return nullptr;
  std::string walked = prefix + (!rest.empty() && isPathSeparator(rest[0]) ? "/" : "");
  // Starts from the root or from the current directory; the latter is not created, so a relative
  // path fails if it does not exist.
  Node* dir = resolve(walked.empty() ? "." : walked);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // A file in the middle of the path stops the walk; directories already created on the way
    // stay.
    if (!dir || !dir->isDirectory) return nullptr;
    Node* next = parts[i] == "." ? dir : parts[i] == ".." ? (dir->parent ? dir->parent : dir)
                                                          : findChild(*dir, parts[i]);
    if (!next) {
      auto created = std::make_unique<Node>();
      created->name = parts[i];
      created->shortName = makeShortName(*dir, parts[i]);
      created->isDirectory = true;
      created->parent = dir;
      next = created.get();
      dir->children.push_back(std::move(created));
    }
    dir = next;
  }
  if (!dir || !dir->isDirectory) return nullptr;
  *leafOut = parts.back();
  return dir;
}

void MemoryFileSystem::addDirectory(const std::string& path, const Attributes& attributes) {
  std::string leaf;
  Node* dir = makeDirectories(path, &leaf);
  if (!dir) return;
  Node* node = findChild(*dir, leaf);
  if (!node || !node->isDirectory) {
    // A file in the way is dropped first, which also frees its short name for the directory made
    // below.
    if (node) remove(path);
    auto created = std::make_unique<Node>();
    created->name = leaf;
    created->isDirectory = true;
    created->parent = dir;
    created->shortName =
        attributes.shortName.empty() ? makeShortName(*dir, leaf) : attributes.shortName;
    node = created.get();
    dir->children.push_back(std::move(created));
  } else if (!attributes.shortName.empty()) {
    node->shortName = attributes.shortName;
  }
  // Applied to an existing directory too, so adding it again with default attributes clears both
  // flags.
  node->hidden = attributes.hidden;
  node->system = attributes.system;
}

void MemoryFileSystem::addFile(const std::string& path, const std::string& contents,
                               const Attributes& attributes) {
  std::string leaf;
  Node* dir = makeDirectories(path, &leaf);
  if (!dir) return;
  auto created = std::make_unique<Node>();
  created->name = leaf;
  created->hidden = attributes.hidden;
  created->system = attributes.system;
  created->parent = dir;
  created->data = std::make_shared<FileData>();
  created->data->contents = contents;
  // The first value is the same for all files, so the counter alone tells them apart; it only goes
  // up, and a replaced file's number is not used again.
  created->data->identity = FileIdentity{1, nextInode_++};
  for (auto& child : dir->children) {
    if (equalNames(child->name, leaf, ignoreCase_)) {
      created->shortName = attributes.shortName.empty() ? child->shortName : attributes.shortName;
      // Replacing in place keeps the entry's position in listings and, unless the test gave
      // another, its short name. An old directory goes with everything under it.
      child = std::move(created);
      return;
    }
  }
  created->shortName =
      attributes.shortName.empty() ? makeShortName(*dir, leaf) : attributes.shortName;
  dir->children.push_back(std::move(created));
}

void MemoryFileSystem::addLink(const std::string& path, const std::string& target) {
  Node* existing = resolve(target);
  if (!existing || existing->isDirectory || !existing->data) return;
  // Holds the data before addFile runs, since that may replace the target's own node when both
  // paths name the same entry.
  std::shared_ptr<FileData> data = existing->data;
  addFile(path);
  if (Node* added = resolve(path)) added->data = data;
}

void MemoryFileSystem::remove(const std::string& path) {
  Node* parent = nullptr;
  Node* node = resolve(path, &parent);
  // Refuses a root, which has no parent here, and paths ending in "." or "..", where the node
  // found is not a child of the directory walked last.
  if (!node || !parent || node == parent || node->parent != parent) return;
  auto& children = parent->children;
  children.erase(std::remove_if(children.begin(), children.end(),
                                [node](const std::unique_ptr<Node>& child) {
                                  return child.get() == node;
                                }),
                 children.end());
}

// On a file the flag goes to the shared data and so covers all its links. On a directory it only
// empties the listing; paths through it still resolve.
void MemoryFileSystem::setUnreadable(const std::string& path, bool unreadable) {
  Node* node = resolve(path);
  if (!node) return;
  if (node->data) {
    node->data->unreadable = unreadable;
  } else {
    node->unreadable = unreadable;
  }
}

void MemoryFileSystem::setContents(const std::string& path, const std::string& contents) {
  Node* node = resolve(path);
  if (node && node->data) node->data->contents = contents;
}

void MemoryFileSystem::setCurrentDrive(char drive) {
  driveFor(drive);
  currentDrive_ = lowerAscii(drive);
}

void MemoryFileSystem::setCurrentDirectory(char drive, const std::string& directory) {
  // Stored as text and walked anew by each relative lookup, so the directory may be created,
  // removed or replaced later.
  driveFor(drive).currentDirectory = directory;
}

void MemoryFileSystem::setLongNames(char drive, bool on) { driveFor(drive).longNames = on; }

void MemoryFileSystem::failLongNameQuery(bool fail) { failLongNameQuery_ = fail; }

void MemoryFileSystem::setIgnoreCase(bool ignore) { ignoreCase_ = ignore; }

void MemoryFileSystem::setShortNames(bool on) { shortNames_ = on; }

bool MemoryFileSystem::pathExists(const std::string& path) {
  if (path.empty()) return false;
  std::string tested = path;
  // One trailing separator goes, unless it is the root itself ("/" or "c:/").
  bool rootOnly = path.size() == 1 || (path.size() == 3 && hasDrivePrefix(path));
  if (isPathSeparator(tested.back()) && !rootOnly) tested.pop_back();
  if (tested.empty()) return false;
  return resolve(tested) != nullptr;
}

void MemoryFileSystem::listDirectory(const std::string& dirPath, ListSelection selection,
                                     std::vector<DirectoryEntry>& entries) {
  listed.push_back(dirPath);
  // No node pointer is held yet, so the hook may remove even the directory about to be listed,
  // which then lists nothing.
  if (beforeListing) beforeListing(dirPath);
  Node* dir = resolve(dirPath.empty() ? "." : dirPath);
  if (!dir || !dir->isDirectory || dir->unreadable) return;
  // One entry is reused for all offers, so offer must set each field it relies on. Results are
  // appended; what entries already held stays.
  DirectoryEntry entry;
  auto offer = [&](const Node& node, const std::string& name, const std::string& shortName) {
    entry.name = name;
    entry.shortName = shortNames_ ? shortName : std::string();
    entry.isDirectory = node.isDirectory;
    entry.isHidden = node.hidden;
    entry.isSystem = node.system;
    entry.isLink = false;
    if (admits(selection, entry)) entries.push_back(entry);
  };
  if (dir->parent) {
    offer(*dir, ".", ".");
    offer(*dir->parent, "..", "..");
  }
  for (auto& child : dir->children) offer(*child, child->name, child->shortName);
}

std::optional<bool> MemoryFileSystem::volumeSupportsLongNames(const std::string& path) {
  // Recorded before any early return, so failed queries are seen by the test too.
  lastVolumeQuery = path;
  if (failLongNameQuery_) return std::nullopt;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;  // shares: long names
  char letter = hasDrivePrefix(path) ? lowerAscii(path[0]) : currentDrive_;
  auto found = drives_.find(letter);
  if (found == drives_.end()) return std::nullopt;
  return found->second.longNames;
}

bool MemoryFileSystem::namesIgnoreCase() const { return ignoreCase_; }

bool MemoryFileSystem::hasShortNames() const { return shortNames_; }

bool MemoryFileSystem::readFile(const std::string& path, std::string& contents,
                                FileIdentity& identity) {
  // Contents are emptied even when the read fails, while identity is written only on success.
  contents.clear();
  Node* node = path.empty() ? nullptr : resolve(path);
  if (!node || node->isDirectory || !node->data || node->data->unreadable) return false;
  contents = node->data->contents;
  identity = node->data->identity;
  return true;
}

}  // namespace romid
