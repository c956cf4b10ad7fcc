#pragma once
// An item is one thing whose header is inspected: a file named on the
// command line or, where a name holds several, one of its parts. The
// inspection (inspect/inspection.h) asks an item for its first bytes, its
// size and, when digests are wanted, every byte once; how the bytes are
// reached is the item's own business.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "inspect/rom_header.h"
#include "platform/native_io.h"

namespace romid {

class Item {
 public:
  virtual ~Item() = default;

  // The item's first bytes: headerSize of them, fewer when the item is
  // shorter (or a read failed there).
  virtual std::span<const unsigned char> start() const = 0;

  // The size in bytes; nullopt when the item has none (a pipe, a terminal).
  virtual std::optional<std::int64_t> size() = 0;

  // Whether the item's bytes can be had again later from its name: not for
  // a pipe or a terminal, nor for a member of an archive read from one.
  virtual bool canBeReadAgain() { return size().has_value(); }

  // Hands every byte of the item to consume once, in order, in blocks, the
  // start's bytes first. False with reason (the system's message) when a
  // read fails; consume has then had the bytes read up to there.
  using Consumer = std::function<void(std::span<const unsigned char>)>;
  virtual bool readAll(const Consumer& consume, std::string& reason) = 0;
};

// A file opened by name for binary reading: the open reads its start, size
// seeks to its end, and nothing more is read unless readAll is asked for.
// Closed by close() or at destruction, whichever comes first.
class FileItem final : public Item {
 public:
  FileItem() = default;
  ~FileItem() override { close(); }
  FileItem(const FileItem&) = delete;
  FileItem& operator=(const FileItem&) = delete;

  // Opens the file and reads its start; false, with nothing open, when the
  // name does not exist, is a directory or cannot be read.
  bool open(const char* name);
  // The same for work done ahead on another thread: opens the file only
  // when the name is a regular file (see openRegularHeaderFile), its size
  // then known without a seek. unopenable and leave come with nothing open.
  RegularOpen openIfRegular(const char* name);
  void close();

  // For a reader that goes on where the start ended (an archive's probe):
  // puts the file right after the start, then reads and seeks it as
  // readHeaderFile and seekHeaderFile do. The file stays this item's;
  // readAll still hands over every byte from the first. A file that cannot
  // seek (a pipe) keeps a copy of what is read this way, so that readAll
  // can hand it over again, until keepNoMore says the reader has taken the
  // bytes for good.
  void goPastStart();
  std::int64_t readPastStart(unsigned char* buffer, std::size_t size);
  std::int64_t seekPastStart(std::int64_t offset, int whence);
  void keepNoMore();
  // After goPastStart: whether the file could seek there (not a pipe).
  bool seeksPastStart() const { return seeks_; }

  std::span<const unsigned char> start() const override { return {start_, got_}; }
  std::optional<std::int64_t> size() override;
  bool readAll(const Consumer& consume, std::string& reason) override;

 private:
  HeaderFile file_;
  unsigned char start_[headerSize];
  std::size_t got_ = 0;
  bool seeked_ = false;  // the position has moved past the start
  bool keeping_ = false;  // a pipe: what is read past the start is kept
  bool seeks_ = false;  // goPastStart could seek
  std::vector<unsigned char> kept_;  // read past the start of a pipe, for readAll
  std::optional<std::int64_t> knownSize_;  // from openIfRegular
};

}  // namespace romid
