#pragma once
// A fresh temporary directory on the real disk for each test, with the
// host's file system over it, to build small trees in: files, directories
// and symbolic links named relative to it. (POSIX.)

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/file_system_posix.h"
#include "support/run_binary.h"

namespace romid {

class DiskFixture : public ::testing::Test {
 protected:
  std::string path(const std::string& relative) const { return dir_.path() + "/" + relative; }

  void makeFile(const std::string& relative, const std::string& contents = "") {
    std::ofstream(path(relative), std::ios::binary) << contents;
  }
  void makeDir(const std::string& relative) { ASSERT_EQ(::mkdir(path(relative).c_str(), 0755), 0); }
  void makeLink(const std::string& relative, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0);
  }

  TempDir dir_;
  PosixFileSystem fs_;
};

}  // namespace romid
