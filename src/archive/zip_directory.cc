#include "archive/zip_directory.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef ROMID_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace romid {

namespace {

std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}
std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::size_t endSize = 22, locatorSize = 20, zip64EndSize = 56;
constexpr std::size_t centralSize = 46, localSize = 30;
constexpr std::uint64_t largestDirectory = 16 << 20;
constexpr std::uint64_t largestWhole = 32 << 20;
constexpr std::uint16_t stored = 0, deflated = 8;
constexpr std::uint16_t encryptedFlag = 0x0001, descriptorFlag = 0x0008;

std::uint32_t crc32Of(std::uint32_t crc, const unsigned char* bytes, std::size_t count) {
#ifdef ROMID_HAVE_LIBDEFLATE
  return libdeflate_crc32(crc, bytes, count);
#else
  while (count > 0) {
    const uInt piece = static_cast<uInt>(std::min<std::size_t>(count, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, bytes, piece));
    bytes += piece;
    count -= piece;
  }
  return crc;
#endif
}

// A buffer kept by a thread from one member to the next, up to a size
// that holds a dump of this console; a bigger one is let go after use.
class Scratch {
 public:
  unsigned char* get(std::size_t size) {
    if (size > capacity_) {
      bytes_.reset();
      bytes_.reset(new unsigned char[size]);
      capacity_ = size;
    }
    return bytes_.get();
  }
  void trim() {
    if (capacity_ <= kept) return;
    bytes_.reset();
    capacity_ = 0;
  }

 private:
  static constexpr std::size_t kept = 4 << 20;
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t capacity_ = 0;
};

// A raw inflater for each thread, kept from one member to the next.
struct Inflater {
  z_stream stream{};
  bool ready = false;
  Inflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream* reset() {
    if (!ready || inflateReset(&stream) != Z_OK) return nullptr;
    stream.next_in = nullptr;
    stream.avail_in = 0;
    return &stream;
  }
};

z_stream* threadInflater() {
  thread_local Inflater inflater;
  return inflater.reset();
}

// The extra fields a name or a size may come from, or that the library
// reads in a way not followed here: such a member is the library's.
bool foreignExtra(std::uint16_t id) {
  return id == 0x7075 || id == 0x6375 || id == 0x9901;
}

// Walks the extra fields (id, length, data), which must fill the block
// exactly; false otherwise or when one is foreign. zip64 is set to the data
// of the zip64 field, if any.
bool walkExtra(const unsigned char* extra, std::size_t length, const unsigned char*& zip64,
               std::size_t& zip64Length) {
  zip64 = nullptr;
  zip64Length = 0;
  std::size_t at = 0;
  while (at < length) {
    if (length - at < 4) return false;
    const std::uint16_t id = le16(extra + at);
    const std::size_t size = le16(extra + at + 2);
    at += 4;
    if (size > length - at || foreignExtra(id)) return false;
    if (id == 0x0001) {
      zip64 = extra + at;
      zip64Length = size;
    }
    at += size;
  }
  return true;
}

// Replaces the fields of a directory record saturated at 32 bits by their
// zip64 values, in their order: false when the field lacks one.
bool applyZip64(const unsigned char* field, std::size_t length, std::uint64_t& size,
                std::uint64_t& packed, std::uint64_t& local, bool disk) {
  std::size_t at = 0;
  for (std::uint64_t* value : {&size, &packed, &local}) {
    if (*value != 0xFFFFFFFFu) continue;
    if (field == nullptr || length - at < 8) return false;
    *value = le64(field + at);
    at += 8;
  }
  return !disk;
}

}  // namespace

ZipDirectory::ZipDirectory(ArchiveInput& input, std::int64_t size, const unsigned char* start,
                           std::size_t count)
    : input_(input),
      fileSize_(static_cast<std::uint64_t>(size < 0 ? 0 : size)),
      start_(start, start + count) {}

ZipDirectory::~ZipDirectory() = default;

// Whether bytes held from offset at hold size bytes at offset.
static bool holds(const std::vector<unsigned char>& held, std::uint64_t at, std::uint64_t offset,
                  std::size_t size) {
  return offset >= at && offset - at <= held.size() && size <= held.size() - (offset - at);
}

// Copies size bytes at offset from bytes held from offset at, if they are.
static bool copyHeld(const std::vector<unsigned char>& held, std::uint64_t at,
                     std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  if (!holds(held, at, offset, size)) return false;
  if (size > 0) std::memcpy(buffer, held.data() + (offset - at), size);
  return true;
}

bool ZipDirectory::readAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  // The file's start, its tail and the last member window, once read, are
  // kept: a zip's headers and directory mostly lie in them.
  if (copyHeld(start_, 0, offset, buffer, size) || copyHeld(tail_, tailAt_, offset, buffer, size) ||
      copyHeld(window_, windowAt_, offset, buffer, size))
    return true;
  return readFile(offset, buffer, size);
}

bool ZipDirectory::readFile(std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  if (input_.seek(static_cast<std::int64_t>(offset), SEEK_SET) != static_cast<std::int64_t>(offset))
    return false;
  std::size_t got = 0;
  while (got < size) {
    const std::int64_t n = input_.read(buffer + got, size - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the bytes from a member's local header on, up to the directory, in
// one piece, unless what its header and start need is held already: a
// member's header, name and first data then cost one read, often shared
// with the members after it.
void ZipDirectory::holdMember(std::uint64_t local) {
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(8192, cdEnd_ - local));
  const std::size_t needed = std::min<std::size_t>(size, 2048);
  if (holds(start_, 0, local, needed) || holds(window_, windowAt_, local, needed)) return;
  window_.resize(size);
  if (!readFile(local, window_.data(), size)) window_.clear();
  windowAt_ = local;
}

// The end of central directory record: the last one in the file, whose
// comment reaches the file's end, with no other signature after it.
bool ZipDirectory::findEnd(std::uint64_t& cdOffset, std::uint64_t& cdSize,
                           std::uint64_t& entries) {
  if (fileSize_ < endSize) return false;
  for (const std::uint64_t span : {std::uint64_t{1024}, std::uint64_t{endSize + 0xFFFF}}) {
    const std::size_t tail = static_cast<std::size_t>(std::min(span, fileSize_));
    std::vector<unsigned char> bytes(tail);
    const std::uint64_t base = fileSize_ - tail;
    if (!readAt(base, bytes.data(), tail)) return false;
    tail_ = bytes;
    tailAt_ = base;
    for (std::size_t at = tail - endSize + 1; at-- > 0;) {
      if (le32(&bytes[at]) != endSignature) continue;
      const unsigned char* end = &bytes[at];
      // A second signature in the comment leaves the reading ambiguous.
      if (at + endSize + le16(end + 20) != tail) return false;
      if (le16(end + 4) != 0 || le16(end + 6) != 0 || le16(end + 8) != le16(end + 10))
        return false;
      entries = le16(end + 10);
      cdSize = le32(end + 12);
      cdOffset = le32(end + 16);
      const std::uint64_t endAt = base + at;
      if (endAt >= locatorSize && at >= locatorSize &&
          le32(&bytes[at - locatorSize]) == zip64LocatorSignature)
        return readZip64End(endAt, cdOffset, cdSize, entries);
      if (entries == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) return false;
      return cdOffset + cdSize == endAt;
    }
    if (tail == fileSize_) return false;
  }
  return false;
}

// The zip64 end record its locator (right before the end record) points at.
bool ZipDirectory::readZip64End(std::uint64_t endAt, std::uint64_t& cdOffset,
                                std::uint64_t& cdSize, std::uint64_t& entries) {
  unsigned char locator[locatorSize];
  if (!readAt(endAt - locatorSize, locator, sizeof locator)) return false;
  const std::uint64_t at = le64(locator + 8);
  if (le32(locator + 4) != 0 || le32(locator + 16) != 1) return false;
  if (at > endAt - locatorSize || endAt - locatorSize - at != zip64EndSize) return false;
  unsigned char record[zip64EndSize];
  if (!readAt(at, record, sizeof record)) return false;
  if (le32(record) != zip64EndSignature || le64(record + 4) != zip64EndSize - 12) return false;
  if (le32(record + 16) != 0 || le32(record + 20) != 0 || le64(record + 24) != le64(record + 32))
    return false;
  entries = le64(record + 32);
  cdSize = le64(record + 40);
  cdOffset = le64(record + 48);
  return cdOffset <= at && at - cdOffset == cdSize;
}

bool ZipDirectory::open() {
  std::uint64_t cdOffset = 0, cdSize = 0, entries = 0;
  if (!findEnd(cdOffset, cdSize, entries)) return false;
  if (entries == 0 || cdSize > largestDirectory || cdSize / centralSize < entries) return false;
  directory_.resize(static_cast<std::size_t>(cdSize));
  if (!readAt(cdOffset, directory_.data(), directory_.size())) return false;
  cdEnd_ = cdOffset;
  // Every record well formed, filling the directory, the local headers in
  // the records' order.
  std::size_t at = 0;
  std::uint64_t previous = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    Entry entry;
    if (!parseEntry(at, entry)) return false;
    if ((i > 0 && entry.local <= previous) || entry.local > cdOffset ||
        cdOffset - entry.local < localSize)
      return false;
    previous = entry.local;
  }
  if (at != directory_.size()) return false;
  left_ = static_cast<std::size_t>(entries);
  return true;
}

// The directory record at at, which moves past it.
bool ZipDirectory::parseEntry(std::size_t& at, Entry& entry) const {
  const std::size_t size = directory_.size();
  if (size - at < centralSize) return false;
  const unsigned char* p = directory_.data() + at;
  if (le32(p) != centralSignature) return false;
  entry.version = le16(p + 4);
  entry.flags = le16(p + 8);
  entry.method = le16(p + 10);
  entry.crc = le32(p + 16);
  entry.packed = le32(p + 20);
  entry.size = le32(p + 24);
  const std::size_t name = le16(p + 28), extra = le16(p + 30), comment = le16(p + 32);
  entry.attributes = le32(p + 38);
  entry.local = le32(p + 42);
  if (size - at - centralSize < name + extra + comment || name == 0) return false;
  entry.nameAt = at + centralSize;
  entry.nameLength = name;
  const unsigned char* zip64 = nullptr;
  std::size_t zip64Length = 0;
  if (!walkExtra(p + centralSize + name, extra, zip64, zip64Length)) return false;
  const bool otherDisk = le16(p + 34) != 0;
  if (!applyZip64(zip64, zip64Length, entry.size, entry.packed, entry.local, otherDisk))
    return false;
  at += centralSize + name + extra + comment;
  return true;
}

// The local header agrees with the directory, and the data lies before it.
bool ZipDirectory::checkLocal(Entry& entry) {
  holdMember(entry.local);
  unsigned char header[localSize];
  if (!readAt(entry.local, header, sizeof header) || le32(header) != localSignature) return false;
  const std::size_t name = le16(header + 26), extra = le16(header + 28);
  entry.localSystem = header[5];
  if (le16(header + 6) != entry.flags || le16(header + 8) != entry.method ||
      name != entry.nameLength)
    return false;
  std::vector<unsigned char> rest(name + extra);
  if (!readAt(entry.local + localSize, rest.data(), rest.size())) return false;
  if (!std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(name),
                  directory_.begin() + static_cast<std::ptrdiff_t>(entry.nameAt)))
    return false;
  const unsigned char* zip64 = nullptr;
  std::size_t zip64Length = 0;
  if (!walkExtra(rest.data() + name, extra, zip64, zip64Length)) return false;
  std::uint64_t packed = le32(header + 18), size = le32(header + 22), local = 0;
  if (zip64 != nullptr && !applyZip64(zip64, zip64Length, size, packed, local, false))
    return false;
  // With a descriptor after the data, the header's fields may be left 0.
  const bool descriptor = (entry.flags & descriptorFlag) != 0;
  const auto agrees = [descriptor](std::uint64_t value, std::uint64_t recorded) {
    return value == recorded || (descriptor && value == 0);
  };
  if (!agrees(le32(header + 14), entry.crc) || !agrees(packed, entry.packed) ||
      !agrees(size, entry.size))
    return false;
  entry.data = entry.local + localSize + name + extra;
  return entry.data <= cdEnd_ && cdEnd_ - entry.data >= entry.packed &&
         (entry.method != stored || entry.packed == entry.size) &&
         (!descriptor || descriptorAgrees(entry));
}

// The data descriptor after a member's data says what the directory says:
// its signature or not, then the CRC-32 and both sizes in 32 or 64 bits.
bool ZipDirectory::descriptorAgrees(const Entry& entry) {
  unsigned char bytes[24] = {};
  const std::uint64_t at = entry.data + entry.packed;
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bytes, cdEnd_ - at));
  if (!readAt(at, bytes, size)) return false;
  const std::size_t crcAt = le32(bytes) == 0x08074b50 ? 4 : 0;
  if (size < crcAt + 12 || le32(bytes + crcAt) != entry.crc) return false;
  const unsigned char* sizes = bytes + crcAt + 4;
  if (le32(sizes) == entry.packed && le32(sizes + 4) == entry.size) return true;
  return size >= crcAt + 20 && le64(sizes) == entry.packed && le64(sizes + 8) == entry.size;
}

ZipDirectory::Result ZipDirectory::next() {
  while (left_ > 0) {
    --left_;
    Entry entry;
    if (!parseEntry(cursor_, entry)) return Result::handOver;
    const char* name = reinterpret_cast<const char*>(directory_.data() + entry.nameAt);
    std::string path(name, entry.nameLength);
    const unsigned system = entry.version >> 8;
    const unsigned type = (entry.attributes >> 16) & 0170000;
    // (The library ends a name at a zero byte.)
    if (!checkLocal(entry) || path.find('\0') != std::string::npos) return Result::handOver;
    // Backslashes separate in a name its local header says was made on DOS
    // (the high byte of the version needed, as the library reads it).
    if (entry.localSystem == 0) std::replace(path.begin(), path.end(), '\\', '/');
    bool directory = path.back() == '/';
    if (system == 3) {
      if (type != 0 && type != 0100000 && type != 0040000) return Result::handOver;
      directory = directory || type == 0040000;
    } else if (system == 0) {
      // A read-only directory's attributes give the library a file.
      directory = directory || (entry.attributes & 0x11) == 0x10;
    }
    if (directory) continue;
    if ((entry.flags & encryptedFlag) || (entry.method != stored && entry.method != deflated))
      return Result::handOver;
    current_ = entry;
    path_ = std::move(path);
    served_ = 0;
    startCrc_ = 0;
    ++given_;
    return Result::ok;
  }
  return Result::end;
}

ZipDirectory::Result ZipDirectory::readStart(unsigned char* buffer, std::size_t size,
                                             std::size_t& got) {
  got = 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, current_.size));
  Result result = Result::ok;
  if (current_.method == stored) {
    if (!readAt(current_.data, buffer, wanted)) return Result::handOver;
    got = wanted;
  } else {
    result = inflateStart(buffer, wanted, got);
    if (result != Result::ok) return result;
  }
  served_ = got;
  startCrc_ = crc32Of(0, buffer, got);
  // A member read whole here is checked here.
  if (got == current_.size && startCrc_ != current_.crc) return Result::handOver;
  return Result::ok;
}

// Inflates the member's start into buffer, wanted bytes; a member that
// short whole, its stream then ending right there.
ZipDirectory::Result ZipDirectory::inflateStart(unsigned char* buffer, std::size_t wanted,
                                                std::size_t& got) {
  z_stream* stream = threadInflater();
  if (stream == nullptr || wanted > 64) return Result::handOver;
  const bool whole = wanted == current_.size;
  unsigned char input[4096], output[65];
  std::uint64_t left = current_.packed, at = current_.data;
  stream->next_out = output;
  // One byte more than a whole member holds shows a stream that goes on.
  stream->avail_out = static_cast<uInt>(wanted + (whole ? 1 : 0));
  int status = Z_OK;
  while (status == Z_OK && static_cast<std::size_t>(stream->next_out - output) < wanted + whole) {
    if (stream->avail_in == 0) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof input));
      if (piece == 0 || !readAt(at, input, piece)) return Result::handOver;
      at += piece;
      left -= piece;
      stream->next_in = input;
      stream->avail_in = static_cast<uInt>(piece);
    }
    status = inflate(stream, Z_NO_FLUSH);
  }
  got = static_cast<std::size_t>(stream->next_out - output);
  if (status != Z_OK && status != Z_STREAM_END) return Result::handOver;
  if (whole ? status != Z_STREAM_END || got != wanted : got != wanted) return Result::handOver;
  std::memcpy(buffer, output, got);
  return Result::ok;
}

ZipDirectory::Result ZipDirectory::readRest(const Sink& sink) {
  // (A member readStart gave whole was checked there.)
  if (served_ == current_.size && served_ > 0) return Result::ok;
  if (current_.method == stored) return storedRest(sink);
#ifdef ROMID_HAVE_LIBDEFLATE
  if (current_.size <= largestWhole && current_.packed <= largestWhole) return wholeRest(sink);
#endif
  return streamRest(sink);
}

// A stored member's rest, straight from the file.
ZipDirectory::Result ZipDirectory::storedRest(const Sink& sink) {
  std::vector<unsigned char> block(256 * 1024);
  std::uint32_t crc = startCrc_;
  while (served_ < current_.size) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(current_.size - served_, block.size()));
    if (!readAt(current_.data + served_, block.data(), piece)) return Result::handOver;
    crc = crc32Of(crc, block.data(), piece);
    served_ += piece;
    if (!sink(block.data(), piece)) return Result::stopped;
  }
  return crc == current_.crc ? Result::ok : Result::handOver;
}

#ifdef ROMID_HAVE_LIBDEFLATE
// A deflated member that fits in memory, inflated in one call and checked
// before any of it is handed on.
ZipDirectory::Result ZipDirectory::wholeRest(const Sink& sink) {
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, Free> decompressor(
      libdeflate_alloc_decompressor());
  if (decompressor == nullptr) return streamRest(sink);
  thread_local Scratch packedScratch, bytesScratch;
  const std::size_t packedSize = static_cast<std::size_t>(current_.packed);
  const std::size_t size = static_cast<std::size_t>(current_.size);
  unsigned char* packed = packedScratch.get(packedSize);
  unsigned char* bytes = bytesScratch.get(size);
  std::size_t out = 0;
  const bool right =
      readAt(current_.data, packed, packedSize) &&
      libdeflate_deflate_decompress(decompressor.get(), packed, packedSize, bytes, size, &out) ==
          LIBDEFLATE_SUCCESS &&
      out == size && crc32Of(0, bytes, size) == current_.crc;
  const std::size_t from = static_cast<std::size_t>(served_);
  if (right) served_ = size;
  const bool more = !right || sink(bytes + from, size - from);
  packedScratch.trim();
  bytesScratch.trim();
  if (!right) return Result::handOver;
  return more ? Result::ok : Result::stopped;
}
#endif

// A deflated member inflated again from its start, in pieces, what the
// start gave left out.
ZipDirectory::Result ZipDirectory::streamRest(const Sink& sink) {
  z_stream* stream = threadInflater();
  if (stream == nullptr) return Result::handOver;
  std::vector<unsigned char> input(64 * 1024), output(256 * 1024);
  std::uint64_t left = current_.packed, at = current_.data, produced = 0;
  std::uint32_t crc = startCrc_;
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream->avail_in == 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
      if (piece == 0) return Result::handOver;
      if (!readAt(at, input.data(), piece)) return Result::handOver;
      at += piece;
      left -= piece;
      stream->next_in = input.data();
      stream->avail_in = static_cast<uInt>(piece);
    }
    stream->next_out = output.data();
    stream->avail_out = static_cast<uInt>(output.size());
    status = inflate(stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) return Result::handOver;
    const std::uint64_t count = output.size() - stream->avail_out;
    if (produced + count > current_.size) return Result::handOver;
    // What the start already gave is skipped.
    const std::uint64_t skip = produced < served_ ? std::min(count, served_ - produced) : 0;
    produced += count;
    if (count == skip) continue;
    const unsigned char* bytes = output.data() + skip;
    const std::size_t length = static_cast<std::size_t>(count - skip);
    crc = crc32Of(crc, bytes, length);
    served_ += length;
    if (!sink(bytes, length)) return Result::stopped;
  }
  return produced == current_.size && crc == current_.crc ? Result::ok : Result::handOver;
}

}  // namespace romid
