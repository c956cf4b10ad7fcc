// A flat view of a WordList for the fuzz targets, whichever of its two forms
// (rich words or packed response-file words) the list is in.
#pragma once

#include <string>
#include <vector>

#include "cmdline/arguments.h"

namespace romid::fuzz {

struct WordView {
  std::string text;
  bool quoted = false;
  bool zeroTerminated = false;  // read as a C string (packed form)
  const ArgumentWord* rich = nullptr;  // the rich record, when there is one
};

// The list's words in order.
inline std::vector<WordView> viewWords(const WordList& list) {
  std::vector<WordView> views;
  if (list.packed) {
    for (const PackedWord& entry : list.packed->entries) {
      WordView view;
      view.text = entry.text;
      view.quoted = entry.quoted;
      view.zeroTerminated = true;
      if (entry.rich != PackedWord::noRichWord) view.rich = list.packed->rich.at(entry.rich).get();
      views.push_back(std::move(view));
    }
  }
  for (const auto& word : list.words) {
    WordView view;
    view.text = word->text;
    view.quoted = word->quoted;
    view.rich = word.get();
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace romid::fuzz
