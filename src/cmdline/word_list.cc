#include "cmdline/word_list.h"

#include <algorithm>

namespace romid {

char* TextArena::copy(std::string_view text) {
  // Blocks start small, so a short command line costs little, and double up
  // to a size where one more block costs nothing worth counting.
  constexpr std::size_t firstBlock = 1024;
  constexpr std::size_t largestBlock = 64 * 1024;
  if (text.size() >= left_) {
    if (text.size() >= largestBlock / 4) {
      // Large texts get a block of their own, so no block is mostly unused.
      return adopt(std::string(text));
    }
    blockSize_ = std::clamp(blockSize_ * 2, firstBlock, largestBlock);
    std::size_t size = std::max(blockSize_, text.size() + 1);
    blocks_.push_back(std::make_unique<std::string>(size, '\0'));
    free_ = blocks_.back()->data();
    left_ = size;
  }
  char* copied = free_;
  std::copy(text.begin(), text.end(), copied);
  copied[text.size()] = '\0';
  free_ += text.size() + 1;
  left_ -= text.size() + 1;
  return copied;
}

char* TextArena::adopt(std::string&& block) {
  auto kept = std::make_unique<std::string>(std::move(block));
  char* text = kept->data();
  blocks_.push_back(std::move(kept));
  return text;
}

void WordList::add(std::string_view text, bool quoted) {
  words_.push_back(makeWord(arena_.copy(text), text.size(), quoted));
}

}  // namespace romid
