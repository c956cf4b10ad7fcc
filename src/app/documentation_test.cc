// The README, the manual page and --help say the same about the options:
// each option of the table, with its line of --help, appears in both.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/options.h"

namespace romid {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// troff's "\-" is a plain "-" once typeset.
std::string typeset(std::string text) {
  for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
  return text;
}

TEST(Documentation, EveryOptionWithItsHelpLine) {
  const std::string readme = slurp(ROMID_SOURCE_DIR "/README.md");
  const std::string manual = typeset(slurp(ROMID_SOURCE_DIR "/doc/romid.1.in"));
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(manual.empty());
  for (const OptionSpec& spec : optionTable()) {
    SCOPED_TRACE(spec.word);
    std::string synopsis = spec.word;
    if (spec.valueName != nullptr) synopsis.append(" ").append(spec.valueName);
    EXPECT_NE(readme.find("| `" + synopsis + "` | " + spec.help + " |"), std::string::npos)
        << "README's option table";
    EXPECT_NE(manual.find(".B " + std::string(spec.word)), std::string::npos) << "romid(1) OPTIONS";
    EXPECT_NE(manual.find("\n" + std::string(spec.help) + "\n"), std::string::npos) << "romid(1) OPTIONS";
  }
}

}  // namespace
}  // namespace romid
