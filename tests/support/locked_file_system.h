#pragma once
// A file system behind one lock, so that a test double made for one thread
// (the in-memory volume) can be listed by several threads at once.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace romid {

class LockedFileSystem : public FileSystem {
 public:
  explicit LockedFileSystem(FileSystem& inner) : inner_(inner) {}

  bool pathExists(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner_.pathExists(path);
  }
  void listDirectory(const std::string& dirPath, ListSelection selection,
                     std::vector<DirectoryEntry>& entries) override {
    std::lock_guard<std::mutex> lock(mutex_);
    inner_.listDirectory(dirPath, selection, entries);
  }
  std::optional<bool> volumeSupportsLongNames(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner_.volumeSupportsLongNames(path);
  }
  bool namesIgnoreCase() const override { return inner_.namesIgnoreCase(); }
  bool hasShortNames() const override { return inner_.hasShortNames(); }
  bool readFile(const std::string& path, std::string& contents, FileIdentity& identity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner_.readFile(path, contents, identity);
  }

 private:
  FileSystem& inner_;
  std::mutex mutex_;
};

}  // namespace romid
