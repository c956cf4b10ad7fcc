/*
 * Works out from a 7z archive's header how large each entry is and whether some folder holds
 * several files, without unpacking any entry. readSevenZipLayout finds the header through the
 * fixed-size start of the file, checks its checksums, unpacks it if it is itself compressed and
 * hands the plain records to the parser. One Cursor moves through the records, so they must be
 * read in stored order; what earlier steps put into Streams (folders, files per folder, file
 * sizes) is what later ones build on. Records that do not fit give no layout, not a partial one.
 */
#include "archive/seven_zip_layout.h"

#include "archive/liblzma_api.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace romid {

namespace {

using namespace std::string_view_literals;

// The record identifiers of the header.
enum : std::uint64_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEncodedHeader = 0x17,
};

constexpr std::string_view signature = "7z\xBC\xAF\x27\x1C"sv;
// The offsets stored in the archive count from the end of these bytes, so this is added before
// seeking to one.
constexpr std::size_t signatureHeaderSize = 32;
constexpr std::string_view lzmaMethod = "\x03\x01\x01"sv;
constexpr std::string_view lzma2Method = "\x21"sv;

// Reads the header's bytes in order; after the first read past the end
// (or a value out of bounds) it stays failed and gives zeros.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  // Zero once failed, which is what makes byte() give zeros and take() refuse any piece that is
  // not empty from then on.
  std::size_t left() const { return ok_ ? bytes_.size() - at_ : 0; }
  void fail() { ok_ = false; }

  std::uint8_t byte() {
    if (left() == 0) {
      ok_ = false;
      return 0;
    }
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }

  // The format's variable-length number: as many bytes after the first as
  // the first has leading one bits, little-endian, the first's remaining
  // bits on top.
  std::uint64_t number() {
    const std::uint8_t first = byte();
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      // For example 81 02: the top bit of 81 is set, so 02 becomes the low byte; the next bit is
      // clear, so the remaining six bits (1) go above it, giving 0x102, or 258. A first byte of FF
      // takes eight more bytes and adds no bits of its own.
      const unsigned mask = 0x80u >> i;
      if ((first & mask) == 0) return value | (std::uint64_t{first & (mask - 1)} << (8 * i));
      value |= std::uint64_t{byte()} << (8 * i);
    }
    return value;
  }

  // A number that must not be above limit.
  std::uint64_t count(std::uint64_t limit) {
    const std::uint64_t value = number();
    if (value > limit) ok_ = false;
    // The limit itself is allowed. Zero after a failure keeps loops and indexes built on the
    // result within bounds.
    return ok_ ? value : 0;
  }

  // The piece is a view into the header's bytes, not a copy, so those must outlive it. The size is
  // compared before it is narrowed, so a huge one fails instead of being cut short.
  std::string_view take(std::uint64_t size) {
    if (size > left()) {
      ok_ = false;
      return {};
    }
    const std::string_view part = bytes_.substr(at_, static_cast<std::size_t>(size));
    at_ += part.size();
    return part;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

std::uint64_t littleEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// count bits, the first in the top bit of the first byte.
std::vector<bool> bits(Cursor& cursor, std::uint64_t count) {
  std::vector<bool> set;
  // Tested before the resize, so a made-up count cannot ask for more memory than the bytes left
  // could describe.
  if (count > std::uint64_t{cursor.left()} * 8) {
    cursor.fail();
    return set;
  }
  set.resize(static_cast<std::size_t>(count));
  std::uint8_t byte = 0;
  for (std::size_t i = 0; i < set.size(); ++i) {
    // Each group of eight starts a new byte, and spare bits in the last one are ignored: A0 with a
    // count of 3 gives true, false, true.
    if (i % 8 == 0) byte = cursor.byte();
    set[i] = (byte & (0x80u >> (i % 8))) != 0;
  }
  return set;
}

// count checksums, each present or not; their values into values when
// asked for (absent ones as nullopt).
void digests(Cursor& cursor, std::uint64_t count,
             std::vector<std::optional<std::uint32_t>>* values) {
  const bool all = cursor.byte() != 0;
  const std::vector<bool> defined = all ? std::vector<bool>() : bits(cursor, count);
  if (!cursor.ok() || count > cursor.left()) return cursor.fail();
  if (values != nullptr) values->assign(static_cast<std::size_t>(count), std::nullopt);
  for (std::size_t i = 0; i < count && cursor.ok(); ++i) {
    // An absent checksum takes up no bytes. The bits were not read when all are present, so
    // defined is empty then and must not be indexed.
    if (!all && !defined[i]) continue;
    const auto crc = static_cast<std::uint32_t>(littleEndian(cursor.take(4)));
    if (values != nullptr) (*values)[i] = crc;
  }
}

// A folder as far as the layout needs it.
struct Folder {
  std::uint64_t size = 0;  // of its final output
  std::optional<std::uint32_t> crc;
  std::uint16_t outputs = 0;
  std::uint16_t finalOutput = 0;  // the output no other coder takes in
};

// What the stream records say, filled in by readStreams; once that succeeds, filesPerFolder has
// one number for each folder. method and properties point into the header's bytes and must not
// outlive them.
struct Streams {
  std::uint64_t packPosition = 0;
  std::vector<std::uint64_t> packSizes;
  std::vector<Folder> folders;
  std::vector<std::uint64_t> filesPerFolder;
  std::vector<std::uint64_t> fileSizes;  // each file's data, folder after folder
  // The first folder's coders, for a compressed header: their count and
  // the last one's method and properties.
  std::uint64_t firstCoders = 0;
  std::string_view method;
  std::string_view properties;
};

// At most 32 coders with at most 32 outputs each make 1024 outputs, which fits the 16-bit fields
// of Folder.
constexpr std::uint64_t maxCoders = 32;
constexpr std::uint64_t maxCoderStreams = 32;

// One folder's coders and how their streams are bound.
bool readFolder(Cursor& c, Folder& folder, Streams* first) {
  const std::uint64_t coders = c.count(maxCoders);
  if (coders == 0) return false;
  std::uint64_t inputs = 0;
  std::uint64_t outputs = 0;
  for (std::uint64_t i = 0; i < coders && c.ok(); ++i) {
    // The low four bits give the length of the method's identifier, 0x10 says that stream counts
    // follow, 0x20 that properties do. So 0x23 is a three-byte method with one input, one output
    // and properties.
    const std::uint8_t flags = c.byte();
    // (Alternative methods, bit 7, were never written.)
    if ((flags & 0xC0) != 0) return false;
    const std::string_view method = c.take(flags & 0x0F);
    const bool complex = (flags & 0x10) != 0;
    inputs += complex ? c.count(maxCoderStreams) : 1;
    outputs += complex ? c.count(maxCoderStreams) : 1;
    const std::string_view properties = (flags & 0x20) != 0 ? c.take(c.number()) : ""sv;
    if (first != nullptr) {
      first->firstCoders = coders;
      first->method = method;
      first->properties = properties;
    }
  }
  // All outputs but one are bound to an input, so fewer inputs than outputs - 1 cannot be right;
  // this also keeps the subtractions below from wrapping.
  if (!c.ok() || outputs == 0 || inputs < outputs - 1) return false;
  std::vector<bool> bound(static_cast<std::size_t>(outputs));
  // Each pair names an input, which is only checked, and the output that feeds it. With two simple
  // coders there is one pair; if it names output 1, output 0 stays unbound and is the final one.
  for (std::uint64_t pair = 0; pair + 1 < outputs && c.ok(); ++pair) {
    c.count(inputs - 1);
    bound[static_cast<std::size_t>(c.count(outputs - 1))] = true;
  }
  const std::uint64_t packed = inputs - (outputs - 1);
  if (packed == 0) return false;
  // Inputs fed by no coder take packed streams. Their indexes are stored only when there are
  // several, and are read here just to get past them.
  for (std::uint64_t i = 0; packed > 1 && i < packed; ++i) c.count(inputs - 1);
  const auto last = std::find(bound.begin(), bound.end(), false);
  if (!c.ok() || last == bound.end()) return false;
  folder.outputs = static_cast<std::uint16_t>(outputs);
  folder.finalOutput = static_cast<std::uint16_t>(last - bound.begin());
  return true;
}

bool readPackInfo(Cursor& c, Streams& s) {
  s.packPosition = c.number();
  const std::uint64_t count = c.count(c.left());
  for (;;) {
    const std::uint64_t id = c.number();
    // A failed cursor gives 0, which is also kEnd, so failure has to be tested first or a cut-off
    // header would look complete.
    if (!c.ok()) return false;
    if (id == kEnd) return true;
    if (id == kSize) {
      for (std::uint64_t i = 0; i < count && c.ok(); ++i) s.packSizes.push_back(c.number());
    } else if (id == kCrc) {
      digests(c, count, nullptr);
    } else {
      return false;
    }
  }
}

bool readUnpackInfo(Cursor& c, Streams& s) {
  if (c.number() != kFolder) return false;
  const std::uint64_t count = c.count(std::min<std::uint64_t>(c.left(), maxSevenZipEntries));
  // Folders kept elsewhere than in the header are not read.
  if (c.byte() != 0 || !c.ok()) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    Folder folder;
    if (!readFolder(c, folder, i == 0 ? &s : nullptr)) return false;
    s.folders.push_back(folder);
  }
  if (c.number() != kCodersUnpackSize) return false;
  // The sizes come after all the folders, one for each output in folder order. Those of inner
  // outputs must be read as well, or the next folder's would be taken from the wrong place.
  for (Folder& folder : s.folders) {
    for (std::uint16_t output = 0; output < folder.outputs && c.ok(); ++output) {
      const std::uint64_t size = c.number();
      if (output == folder.finalOutput) folder.size = size;
    }
  }
  for (;;) {
    const std::uint64_t id = c.number();
    if (!c.ok()) return false;
    if (id == kEnd) return true;
    if (id != kCrc) return false;
    std::vector<std::optional<std::uint32_t>> crcs;
    digests(c, count, &crcs);
    // crcs stays empty when digests fails, so this loop then does nothing, and the next test of
    // the cursor ends the reading.
    for (std::size_t i = 0; i < crcs.size(); ++i) s.folders[i].crc = crcs[i];
  }
}

// Each file's size, when the folders say how many files each holds.
bool readFileSizes(Cursor& c, Streams& s, std::uint64_t& id) {
  if (id != kSize) {
    // With no sizes stored, a folder's one file is its whole output; several files could not be
    // told apart. id is left as it is for the caller to look at.
    for (std::size_t i = 0; i < s.folders.size(); ++i) {
      if (s.filesPerFolder[i] > 1) return false;
      if (s.filesPerFolder[i] == 1) s.fileSizes.push_back(s.folders[i].size);
    }
    return true;
  }
  for (std::size_t i = 0; i < s.folders.size() && c.ok(); ++i) {
    if (s.filesPerFolder[i] == 0) continue;
    std::uint64_t sum = 0;
    // The last file's size is not stored but is what remains: a folder of 100 bytes with three
    // files stores 30 and 50, and the third gets 20. Limiting each size to the remainder keeps the
    // subtraction from wrapping.
    for (std::uint64_t file = 1; file < s.filesPerFolder[i] && c.ok(); ++file) {
      const std::uint64_t size = c.count(s.folders[i].size - sum);
      sum += size;
      s.fileSizes.push_back(size);
    }
    s.fileSizes.push_back(s.folders[i].size - sum);
  }
  id = c.number();
  return c.ok();
}

bool readSubStreams(Cursor& c, Streams& s) {
  s.filesPerFolder.assign(s.folders.size(), 1);
  std::uint64_t id = c.number();
  if (id == kNumUnpackStream) {
    std::uint64_t total = 0;
    for (std::uint64_t& files : s.filesPerFolder) {
      files = c.count(maxSevenZipEntries);
      total += files;
      // Tested as the counts are added, before any file sizes are stored for them.
      if (total > maxSevenZipEntries) return false;
    }
    id = c.number();
  }
  if (!c.ok() || !readFileSizes(c, s, id)) return false;
  for (; id != kEnd && c.ok(); id = c.number()) {
    if (id != kCrc) return false;
    std::uint64_t unknown = 0;
    for (std::size_t i = 0; i < s.folders.size(); ++i) {
      const std::uint64_t files = s.filesPerFolder[i];
      // A folder's own checksum already covers its only file, so none is stored again. Folders of
      // one file with a checksum, one without and three files leave 0 + 1 + 3 = 4 to step over.
      unknown += files == 1 && s.folders[i].crc ? 0 : files;
    }
    digests(c, unknown, nullptr);
  }
  return c.ok();
}

bool readStreams(Cursor& c, Streams& s) {
  // Each section may be absent, but their order is fixed: an identifier that does not match is
  // kept for the next test, and must be kEnd at the last.
  std::uint64_t id = c.number();
  if (id == kPackInfo) {
    if (!readPackInfo(c, s)) return false;
    id = c.number();
  }
  if (id == kUnpackInfo) {
    if (!readUnpackInfo(c, s)) return false;
    id = c.number();
  }
  if (id == kSubStreamsInfo) {
    if (!readSubStreams(c, s)) return false;
    id = c.number();
  } else {
    s.filesPerFolder.assign(s.folders.size(), 1);
    for (const Folder& folder : s.folders) s.fileSizes.push_back(folder.size);
  }
  return c.ok() && id == kEnd;
}

// The entries: which have data (in the order of the files the folders
// hold), which have none.
bool readFiles(Cursor& c, const Streams& s, SevenZipLayout& layout) {
  const std::uint64_t count = c.count(std::min<std::uint64_t>(c.left(), maxSevenZipEntries));
  std::vector<bool> empty(static_cast<std::size_t>(count));
  for (;;) {
    const std::uint64_t type = c.number();
    if (!c.ok()) return false;
    if (type == kEnd) break;
    // A cursor of its own keeps a property from reading into the next one, and lets types not
    // needed here be passed over by their length.
    Cursor property(c.take(c.number()));
    if (type == kEmptyStream) empty = bits(property, count);
    if (!c.ok() || !property.ok()) return false;
  }
  std::size_t file = 0;
  layout.sizes.reserve(empty.size());
  for (const bool none : empty) {
    // Entries with data take the file sizes in turn: sizes 10 and 20 with only the second of three
    // entries empty give 10, 0, 20. One size too few or too many means the records disagree.
    if (!none && file == s.fileSizes.size()) return false;
    layout.sizes.push_back(none ? 0 : s.fileSizes[file++]);
  }
  return file == s.fileSizes.size();
}

// The header's own records, given as they are stored.
std::optional<SevenZipLayout> parseHeader(Cursor& c) {
  if (c.number() != kHeader) return std::nullopt;
  std::uint64_t id = c.number();
  if (id == kArchiveProperties) {
    for (std::uint64_t type = c.number(); type != kEnd && c.ok(); type = c.number())
      c.take(c.number());
    id = c.number();
  }
  Streams streams;
  if (id == kMainStreamsInfo) {
    if (!readStreams(c, streams)) return std::nullopt;
    id = c.number();
  }
  SevenZipLayout layout;
  if (id == kFilesInfo) {
    if (!readFiles(c, streams, layout)) return std::nullopt;
    id = c.number();
  } else if (!streams.fileSizes.empty()) {
    // Files with data but no entries to own them are refused.
    return std::nullopt;
  }
  if (!c.ok() || id != kEnd) return std::nullopt;
  layout.separateFolders = std::all_of(streams.filesPerFolder.begin(), streams.filesPerFolder.end(),
                                       [](std::uint64_t files) { return files <= 1; });
  return layout;
}

// size bytes of the input from offset, or none.
std::optional<std::string> readAt(ArchiveInput& input, std::uint64_t offset, std::uint64_t size) {
  if (offset > INT64_MAX || input.seek(static_cast<std::int64_t>(offset), SEEK_SET) < 0)
    return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A read may give fewer bytes than asked for, so it is repeated; the end of the input before
  // size bytes is a failure.
  for (std::size_t got = 0; got < bytes.size();) {
    const std::int64_t n =
        input.read(reinterpret_cast<unsigned char*>(bytes.data()) + got, bytes.size() - got);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Exactly size bytes decoded from packed by an LZMA or LZMA2 coder with
// its stored properties, or none.
std::optional<std::string> decodeLzma(const LibLzma& lzma, std::string_view method,
                                      std::string_view properties, std::string_view packed,
                                      std::uint64_t size) {
  lzma_filter filters[2] = {{method == lzmaMethod ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma.lzma_properties_decode(&filters[0], nullptr,
                                  reinterpret_cast<const std::uint8_t*>(properties.data()),
                                  properties.size()) != LZMA_OK)
    return std::nullopt;
  // liblzma allocated the options with malloc, as it was given no allocator, so free releases them
  // on every return below.
  const std::unique_ptr<void, void (*)(void*)> options(filters[0].options, std::free);
  // No match reaches back past the output's start: a dictionary larger than
  // the output would only take memory.
  auto& dictionary = static_cast<lzma_options_lzma*>(filters[0].options)->dict_size;
  // An output of 100000 bytes cuts a 64 MiB dictionary to 100000, while a smaller stored
  // dictionary stays as it is. The inner max keeps the upper bound from falling below the lower,
  // which clamp does not allow.
  dictionary = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
      size, LZMA_DICT_SIZE_MIN, std::max<std::uint64_t>(dictionary, LZMA_DICT_SIZE_MIN)));
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma.lzma_raw_decoder(&stream, filters) != LZMA_OK) return std::nullopt;
  std::string decoded(static_cast<std::size_t>(size), '\0');
  stream.next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
  stream.avail_in = packed.size();
  stream.next_out = reinterpret_cast<std::uint8_t*>(decoded.data());
  stream.avail_out = decoded.size();
  lzma_ret status = LZMA_OK;
  while (stream.avail_out > 0 && status == LZMA_OK) {
    const std::size_t before = stream.avail_in + stream.avail_out;
    status = lzma.lzma_code(&stream, LZMA_FINISH);
    // A call that neither took input nor gave output would repeat forever.
    if (stream.avail_in + stream.avail_out == before) break;
  }
  // The status can still be LZMA_OK here, as the output may fill up before the decoder reports its
  // end.
  const bool whole = stream.avail_out == 0 && (status == LZMA_OK || status == LZMA_STREAM_END);
  lzma.lzma_end(&stream);
  if (!whole) return std::nullopt;
  return decoded;
}

std::uint32_t crc32(const LibLzma& lzma, std::string_view bytes) {
  return lzma.lzma_crc32(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
}

// The header a compressed header (its records from kEncodedHeader on)
// stands for: one folder of one LZMA or LZMA2 coder, its packed bytes in
// the file, within the end bytes after the signature header.
std::optional<std::string> decodeHeader(ArchiveInput& input, std::uint64_t end,
                                        std::string_view encoded, const LibLzma& lzma) {
  Cursor c(encoded);
  c.byte();
  Streams s;
  if (!readStreams(c, s) || s.folders.size() != 1 || s.firstCoders != 1 || s.packSizes.empty())
    return std::nullopt;
  if (s.method != lzmaMethod && s.method != lzma2Method) return std::nullopt;
  const Folder& folder = s.folders[0];
  const std::uint64_t packed = s.packSizes[0];
  // Both sizes are limited before memory is taken for them, and the position is compared with end
  // before it is subtracted from it.
  if (folder.size == 0 || folder.size > maxSevenZipHeader || packed > maxSevenZipHeader ||
      s.packPosition > end || packed > end - s.packPosition)
    return std::nullopt;
  const std::optional<std::string> bytes =
      readAt(input, signatureHeaderSize + s.packPosition, packed);
  if (!bytes) return std::nullopt;
  std::optional<std::string> decoded = decodeLzma(lzma, s.method, s.properties, *bytes, folder.size);
  if (decoded && folder.crc && crc32(lzma, *decoded) != *folder.crc) return std::nullopt;
  return decoded;
}

std::optional<SevenZipLayout> readLayout(ArchiveInput& input, const LibLzma& lzma) {
  const std::int64_t end = input.seek(0, SEEK_END);
  const std::optional<std::string> start = readAt(input, 0, signatureHeaderSize);
  // The checksum at byte 8 covers bytes 12 to 31, which hold the header's offset, size and
  // checksum, so none of these is used before it matches.
  if (end < 0 || !start || start->substr(0, signature.size()) != signature || (*start)[6] != 0 ||
      crc32(lzma, std::string_view(*start).substr(12)) != littleEndian(start->substr(8, 4)))
    return std::nullopt;
  const std::uint64_t offset = littleEndian(start->substr(12, 8));
  const std::uint64_t size = littleEndian(start->substr(20, 8));
  const std::uint64_t room = static_cast<std::uint64_t>(end) - signatureHeaderSize;
  // Subtracting avoids the overflow that offset + size could have: with room 1000 and offset 900,
  // a size up to 100 passes.
  if (size == 0 || size > maxSevenZipHeader || offset > room || size > room - offset)
    return std::nullopt;
  std::optional<std::string> header = readAt(input, signatureHeaderSize + offset, size);
  if (!header || crc32(lzma, *header) != littleEndian(start->substr(28, 4))) return std::nullopt;
  // (A compressed header could itself stand for one compressed again.)
  for (int round = 0; round < 4 && header && !header->empty(); ++round) {
    if (static_cast<unsigned char>((*header)[0]) == kHeader) return parseSevenZipHeader(*header);
    if (static_cast<unsigned char>((*header)[0]) != kEncodedHeader) return std::nullopt;
    // A failed decoding leaves no header and ends the loop. The plain header must come after at
    // most three decodings, as a fourth result is not looked at.
    header = decodeHeader(input, room, *header, lzma);
  }
  return std::nullopt;
}

}  // namespace

// Needs the plain records, starting with kHeader; a compressed header gives none here.
std::optional<SevenZipLayout> parseSevenZipHeader(std::string_view header) {
  Cursor cursor(header);
  return parseHeader(cursor);
}

std::optional<SevenZipLayout> readSevenZipLayout(ArchiveInput& input) {
  const LibLzma* lzma = libLzma();
  const std::int64_t stood = input.seek(0, SEEK_CUR);
  if (lzma == nullptr || stood < 0) return std::nullopt;
  std::optional<SevenZipLayout> layout = readLayout(input, *lzma);
  // The position is put back whether or not a layout was found, and a layout is given only if that
  // worked, so the caller can go on reading from where it stood.
  if (input.seek(stood, SEEK_SET) != stood) return std::nullopt;
  return layout;
}

}  // namespace romid
