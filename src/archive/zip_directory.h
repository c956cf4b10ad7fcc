#pragma once
// A zip read from a seekable file through its central directory, by romid
// itself: the archive reader's fast path for the format most collections
// use. Only the start of a member is inflated (about 64 bytes, not a block).
//
// Why romid's own: a zip's header read through libarchive inflated a whole
// 256 KiB block of each member, 712 us a zip of a 0xFF-padded 2 MiB dump and
// 135 us of a pseudo-random one, against about 3.9 us for the same dump as a
// plain file; libzip took 12.8 us and 41-47 us. A small directory reader with
// zlib's raw inflate behind a small output buffer takes under 10 us and
// 11-19 us, which no library offered reaches.
//
// Contract:
// - open() takes a zip only when it can give exactly what libarchive gives
//   for it: one end of central directory record (zip64 too) at the end of
//   the file, a central directory right before it whose members come in the
//   order of their local headers, on one disk. Anything else (a comment that
//   holds a second end record, data before the directory that would shift
//   its offsets, a directory over 16 MiB...) is refused, and the caller
//   leaves the whole zip to the library.
// - next() gives the regular files in order. A member it does not serve the
//   way the library does (encrypted, another method, a symbolic link, a
//   local header that disagrees with the directory, data past the
//   directory, a zero byte in its name...) is handOver: the library goes
//   on from that member, the members given so far (given()) being the same
//   as the library's first ones.
// - A member's path is its stored bytes, UTF-8 or not (a name flagged UTF-8
//   that is not keeps its bytes), backslashes made slashes when the local
//   header marks the member as made on DOS, as the library does.
// - readStart and readRest give handOver when the data is not what the
//   directory says (an inflate error, a checksum or a size that does not
//   match): the library then reads the same member again and says why. A
//   member is checked whole only when it is read whole (a damaged byte past
//   the start does not keep its start from being read).
// - Every offset and size is checked against the file; memory is bounded
//   (the directory, and a member read whole in one piece only up to 32 MiB
//   each way; beyond, it is streamed); nothing recurses.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"

namespace romid {

class ZipDirectory {
 public:
  // input: seekable, of size bytes; start: the file's first count bytes.
  ZipDirectory(ArchiveInput& input, std::int64_t size, const unsigned char* start,
               std::size_t count);
  ~ZipDirectory();
  ZipDirectory(const ZipDirectory&) = delete;
  ZipDirectory& operator=(const ZipDirectory&) = delete;

  // True when this zip is one the reader serves.
  bool open();

  enum class Result { ok, end, handOver, stopped };

  // The next regular file (ok: path() and size()), end, or handOver.
  Result next();
  const std::string& path() const { return path_; }
  std::int64_t size() const { return static_cast<std::int64_t>(current_.size); }
  // The members next() has given, the current one included.
  std::size_t given() const { return given_; }

  // The first bytes of the current member, up to size: ok or handOver.
  Result readStart(unsigned char* buffer, std::size_t size, std::size_t& got);

  // What readStart did not give of the current member, in order, to sink,
  // which returns false to stop (stopped). ok when the member was whole and
  // right; handOver otherwise, with served() bytes of it handed on.
  using Sink = std::function<bool(const unsigned char*, std::size_t)>;
  Result readRest(const Sink& sink);
  std::uint64_t served() const { return served_; }

  struct Entry {
    std::uint64_t size = 0, packed = 0, local = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0, flags = 0, version = 0;
    unsigned char localSystem = 0;  // the local header's version needed, high byte
    std::uint32_t attributes = 0;
    std::size_t nameAt = 0, nameLength = 0;  // in the directory
    std::uint64_t data = 0;                  // where the data starts
  };

 private:
  bool readAt(std::uint64_t offset, unsigned char* buffer, std::size_t size);
  bool readFile(std::uint64_t offset, unsigned char* buffer, std::size_t size);
  void holdMember(std::uint64_t local);
  bool findEnd(std::uint64_t& cdOffset, std::uint64_t& cdSize, std::uint64_t& entries);
  bool readZip64End(std::uint64_t endAt, std::uint64_t& cdOffset, std::uint64_t& cdSize,
                    std::uint64_t& entries);
  bool parseEntry(std::size_t& at, Entry& entry) const;
  bool checkLocal(Entry& entry);
  bool descriptorAgrees(const Entry& entry);
  Result inflateStart(unsigned char* buffer, std::size_t size, std::size_t& got);
  Result streamRest(const Sink& sink);
  Result wholeRest(const Sink& sink);
  Result storedRest(const Sink& sink);

  ArchiveInput& input_;
  std::uint64_t fileSize_;
  std::uint64_t cdEnd_ = 0;  // where the directory's records end (what data may reach)
  std::vector<unsigned char> start_, tail_;  // the file's first and last bytes
  std::uint64_t tailAt_ = 0;
  std::vector<unsigned char> window_;  // from a member's local header on
  std::uint64_t windowAt_ = 0;
  std::vector<unsigned char> directory_;
  std::size_t cursor_ = 0, left_ = 0;
  std::size_t given_ = 0;
  Entry current_;
  std::string path_;
  std::uint64_t served_ = 0;
  std::uint32_t startCrc_ = 0;  // of what readStart gave
};

}  // namespace romid
