#include "platform/shared_library_posix.h"

#include <gtest/gtest.h>

#include <string>

namespace romid {
namespace {

int stub() { return 1; }

// The libraries romid loads are found in every run that reads an archive or
// takes a digest; here, what it says when one is not there.
TEST(SharedLibrary, AMissingLibraryGivesItsReasonAndNoFunctions) {
  SharedLibrary library("libromid-absent.so.0");
  const std::string reason = library.reason();
  EXPECT_NE(reason.find("libromid-absent.so.0"), std::string::npos) << reason;
  int (*function)() = &stub;
  library.find("stub", function);
  EXPECT_EQ(function, nullptr);
  EXPECT_EQ(library.reason(), reason) << "the first failure's reason stays";
}

}  // namespace
}  // namespace romid
