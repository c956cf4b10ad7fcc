#pragma once
// A fresh directory tree on the real disk for each test. (Windows.)

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system_win32.h"
#include "support/run_binary.h"
#include "support/run_binary_win32.h"

namespace romid {

// A temporary directory with plain, hidden and system files and
// directories, and the host's file system over it.
class Win32TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "\\";
    dir_.writeFile("GAME.NGP", "game");
    dir_.writeFile("Other.Ngp", "other");
    dir_.writeFile("a long name.ngp", "long");
    markAttributes(dir_.writeFile("hidden.ngp", "hidden"), FILE_ATTRIBUTE_HIDDEN);
    markAttributes(dir_.writeFile("sys.ngp", "system"), FILE_ATTRIBUTE_SYSTEM);
    dir_.writeFile("sub\\deep.ngp", "deep");
    markAttributes(dir_.mkdir("hid"), FILE_ATTRIBUTE_HIDDEN);
    dir_.writeFile("hid\\inhid.ngp", "in hidden");
    markAttributes(dir_.mkdir("sysdir"), FILE_ATTRIBUTE_SYSTEM);
    dir_.writeFile("sysdir\\insys.ngp", "in system");
  }

  TempDir dir_;
  std::string root_;
  Win32FileSystem fs_;
};

}  // namespace romid
