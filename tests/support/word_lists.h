#pragma once
// Word lists and argument lists as the tests compare them, and a command-line
// source that cuts a fixed text by the word rules.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cmdline/arguments.h"
#include "cmdline/word_rules.h"

namespace romid {

using Words = std::vector<std::pair<std::string, bool>>;  // text, quoted

// The list's words in order, each with its mark.
inline Words wordsOf(const WordList& list) {
  Words words;
  for (std::size_t i = 0; i < list.size(); ++i) words.emplace_back(list.text(i), list.quoted(i));
  return words;
}

// The list's entries; a test failure unless a null entry follows them.
inline std::vector<std::string> entriesOf(const ArgumentList& list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list.count; ++i) entries.emplace_back(list.entries[i]);
  EXPECT_EQ(list.entries[list.count], nullptr);
  return entries;
}

// A source that cuts a text by the word rules, as a DOS command tail would
// be; the program name is "c:/romid.exe".
class TextSource : public CommandLineSource {
 public:
  explicit TextSource(std::string text, bool prependName = true, bool offerWildcards = true)
      : text_(std::move(text)), prependName_(prependName), offerWildcards_(offerWildcards) {}
  CommandLine readCommandLine() override {
    CommandLine line;
    line.words = splitWords(text_.data(), text_.size(), QuoteMode::remove);
    line.programName = "c:/romid.exe";
    line.prependName = prependName_;
    line.offerWildcards = offerWildcards_;
    return line;
  }

 private:
  std::string text_;
  bool prependName_;
  bool offerWildcards_;
};

}  // namespace romid
