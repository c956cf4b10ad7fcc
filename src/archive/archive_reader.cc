#include "archive/archive_reader.h"

#include "archive/libarchive_api.h"
#include "archive/seven_zip_layout.h"
#include "archive/zip_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <clocale>
#include <locale.h>
#endif

namespace romid {

namespace {

struct Signature {
  std::size_t offset;
  std::string_view bytes;
};

using namespace std::string_view_literals;

// The first bytes of the formats and filters the reader registers.
constexpr Signature signatures[] = {
    {0, "PK\x03\x04"sv},                  // zip
    {0, "PK\x05\x06"sv},                  // zip without members
    {0, "PK\x07\x08"sv},                  // zip split marker
    {0, "7z\xBC\xAF\x27\x1C"sv},          // 7z
    {0, "Rar!\x1A\x07"sv},                // rar, rar5
    {0, "MSCF"sv},                        // cab
    {0, "xar!"sv},                        // xar
    {0, "!<arch>\n"sv},                   // ar
    {0, "070707"sv},                      // cpio, odc
    {0, "07070"sv},                       // cpio, newc (1) and crc (2)
    {0, "\xC7\x71"sv},                    // cpio, binary little-endian
    {0, "\x71\xC7"sv},                    // cpio, binary big-endian
    {2, "-lh"sv},                         // lha
    {2, "-lz"sv},                         // lha
    {0, "\x1F\x8B"sv},                    // gzip
    {0, "\x1F\x9D"sv},                    // compress
    {0, "BZh"sv},                         // bzip2
    {0, "\xFD" "7zXZ\x00"sv},             // xz
    {0, "\x5D\x00\x00"sv},                // lzma
    {0, "LZIP"sv},                        // lzip
    {0, "\x28\xB5\x2F\xFD"sv},            // zstd
    {0, "\x04\x22\x4D\x18"sv},            // lz4
};

// A tar header starts with the first entry's name: bytes other than zero,
// then zero bytes up to the end of the 100-byte field. A name of 64 bytes
// or more fills the start, which then holds no control byte (a text's
// first line end rules it out).
bool looksLikeTarStart(const unsigned char* start, std::size_t count) {
  if (count < 64 || start[0] == 0) return false;
  const unsigned char* end = start + 64;
  const unsigned char* zero = std::find(start, end, 0);
  if (zero == end) {
    return std::none_of(start, end, [](unsigned char b) { return b < 0x20 || b == 0x7F; });
  }
  return std::all_of(zero, end, [](unsigned char b) { return b == 0; });
}

#ifndef _WIN32
// libarchive converts names stored as UTF-8 into the character type of the
// thread's locale; the C locale's ASCII would lose every other byte. Names
// are read in a UTF-8 character type, for this thread only, while a reader
// works.
class Utf8Names {
 public:
  Utf8Names() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) previous_ = uselocale(utf8);
  }
  ~Utf8Names() {
    if (previous_ != static_cast<locale_t>(0)) uselocale(previous_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};
#else
// The Windows library converts names to the process's code page itself:
// the guard has nothing to set there.
struct Utf8Names {
  Utf8Names() {}
};
#endif

// Formats whose members can be passed over without decompressing them,
// when nothing is wrapped around them and the file can seek.
bool passesOverBySeeking(int format) {
  switch (format & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
    case ARCHIVE_FORMAT_TAR:
    case ARCHIVE_FORMAT_CPIO:
    case ARCHIVE_FORMAT_AR:
    case ARCHIVE_FORMAT_ISO9660:
      return true;
    default:
      return false;
  }
}

// The last path component without its last extension. Only a slash
// separates components, except on Windows.
std::string loneStreamName(const std::string& archiveName) {
#ifdef _WIN32
  const std::size_t slash = archiveName.find_last_of("/\\:");
#else
  const std::size_t slash = archiveName.rfind('/');
#endif
  std::string base = slash == std::string::npos ? archiveName : archiveName.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

// The tables an ar archive keeps as entries of its own: symbols, long names.
bool arTable(const std::string& path) {
  return path == "/" || path == "//" || path == "/SYM64/" || path == "__.SYMDEF" ||
         path == "__.SYMDEF SORTED";
}

// What must be left of a 7z entry before it is passed over by opening the
// archive again, so that an archive of many members is not read from its
// start for each of them.
constexpr std::int64_t reopeningPast = std::int64_t{16} << 20;

// The libarchive release from which xar members come out right.
constexpr int firstGoodXar = 3007000;

}  // namespace

bool mayBeArchive(const unsigned char* start, std::size_t count) {
  const std::string_view head(reinterpret_cast<const char*>(start), count);
  for (const Signature& signature : signatures) {
    if (head.size() >= signature.offset + signature.bytes.size() &&
        head.substr(signature.offset, signature.bytes.size()) == signature.bytes)
      return true;
  }
  return looksLikeTarStart(start, count);
}

struct ArchiveReader::State {
  std::string archiveName;
  std::vector<unsigned char> start;  // the bytes read before the library came
  std::size_t startServed = 0;
  bool startInUse = true;  // false once the input has been seeked
  ArchiveInput& input;
  bool seekable = false;
  std::uint64_t budget;
  std::uint64_t passedOver = 0;  // decompressed only to be passed over
  std::uint64_t readWhole = 0;   // of members read whole, handed on
  std::uint64_t inputBytes = 0;  // read from the input, the start included
  std::int64_t archiveSize = -1; // of a seekable input
  std::string damage;            // the warning met reading the current member's start

  const LibArchive* api = nullptr;
  struct archive* archive = nullptr;
  bool opened = false;
  bool first = true;       // no step taken yet
  bool finished = false;   // end: nothing more comes
  bool inMember = false;   // a member is current, maybe partly read
  bool sequential = true;  // members passed over by decompressing them
  bool loneStream = false;
  int base = 0;  // the format, without its variant
  std::set<std::string> reportedLinkSets;  // first names of the cpio link sets reported
  std::size_t members = 0;
  std::vector<unsigned char> inputBuffer;  // the library reads from it
  // The current member's block, as far as it is not handed on yet.
  const unsigned char* block = nullptr;
  std::size_t blockSize = 0;
  la_int64_t blockOffset = 0;  // of block in the member
  std::int64_t position = 0;   // in the member: what has been handed on
  std::int64_t entryEnd = -1;  // where the entry's data ends in the input, if known
  // A zip on a seekable file, read by romid's own reader until it hands the
  // rest over; the library then passes over the steps the reader gave.
  std::unique_ptr<ZipDirectory> zip;
  bool zipTried = false;
  std::size_t dropSteps = 0;
  std::int64_t entrySize = -1;
  // A 7z from a file: the entries the library has given, their sizes (of
  // regular files; linkEntry for a symbolic link, -1 for others), and once
  // needed its layout, kept while the entries match it.
  static constexpr std::int64_t linkEntry = -2;
  bool sevenZipFile = false;
  std::size_t entries = 0;
  std::vector<std::int64_t> entrySizes;
  bool layoutRead = false;
  std::optional<SevenZipLayout> layout;

  State(std::string name, const unsigned char* bytes, std::size_t count, ArchiveInput& in,
        std::uint64_t limit)
      : archiveName(std::move(name)), start(bytes, bytes + count), input(in), budget(limit) {}

  ~State() {
    if (archive != nullptr) api->archive_read_free(archive);
  }

  // The callbacks: the bytes already read first, then the input.
  static la_ssize_t readCallback(struct archive* a, void* data, const void** buffer) {
    State& s = *static_cast<State*>(data);
    if (s.startInUse && s.startServed < s.start.size()) {
      *buffer = s.start.data() + s.startServed;
      const std::size_t n = s.start.size() - s.startServed;
      s.startServed = s.start.size();
      return static_cast<la_ssize_t>(n);
    }
    s.inputBuffer.resize(64 * 1024);
    const std::int64_t n = s.input.read(s.inputBuffer.data(), s.inputBuffer.size());
    if (n < 0) {
      s.api->archive_set_error(a, EIO, "%s", s.input.error().c_str());
      return -1;
    }
    s.inputBytes += static_cast<std::uint64_t>(n);
    *buffer = s.inputBuffer.data();
    return static_cast<la_ssize_t>(n);
  }

  static la_int64_t seekCallback(struct archive* a, void* data, la_int64_t offset, int whence) {
    State& s = *static_cast<State*>(data);
    // The input stands after the bytes already served; where the library
    // thinks it is depends on how many of them it has taken.
    if (whence == SEEK_CUR && s.startInUse) {
      offset -= static_cast<la_int64_t>(s.start.size() - s.startServed);
    }
    s.startInUse = false;
    const std::int64_t position = s.input.seek(offset, whence);
    if (position < 0) s.api->archive_set_error(a, EIO, "%s", s.input.error().c_str());
    return position < 0 ? ARCHIVE_FATAL : position;
  }

  static la_int64_t skipCallback(struct archive*, void* data, la_int64_t request) {
    State& s = *static_cast<State*>(data);
    // Before the bytes already read are served, or on a pipe, the library
    // reads through instead.
    if (!s.seekable || s.startServed < s.start.size()) return 0;
    const std::int64_t before = s.input.seek(0, SEEK_CUR);
    const std::int64_t after = s.input.seek(request, SEEK_CUR);
    return before < 0 || after < 0 ? 0 : after - before;
  }

  // Registers the formats and the filters the library has built in; a
  // filter it would run as an outside program is left out.
  void configure() {
    archive = api->archive_read_new();
    api->archive_read_support_format_7zip(archive);
    api->archive_read_support_format_ar(archive);
    api->archive_read_support_format_cab(archive);
    api->archive_read_support_format_cpio(archive);
    api->archive_read_support_format_iso9660(archive);
    api->archive_read_support_format_lha(archive);
    api->archive_read_support_format_rar(archive);
    api->archive_read_support_format_rar5(archive);
    api->archive_read_support_format_tar(archive);
    api->archive_read_support_format_xar(archive);
    api->archive_read_support_format_zip(archive);
    api->archive_read_support_format_raw(archive);
    if (api->archive_zlib_version() != nullptr) api->archive_read_support_filter_gzip(archive);
    if (api->archive_bzlib_version() != nullptr) api->archive_read_support_filter_bzip2(archive);
    if (api->archive_liblzma_version() != nullptr) {
      api->archive_read_support_filter_xz(archive);
      api->archive_read_support_filter_lzma(archive);
      api->archive_read_support_filter_lzip(archive);
    }
    if (api->archive_libzstd_version() != nullptr) api->archive_read_support_filter_zstd(archive);
    if (api->archive_liblz4_version() != nullptr) api->archive_read_support_filter_lz4(archive);
    api->archive_read_support_filter_compress(archive);
    const std::int64_t position = input.seek(0, SEEK_CUR);
    seekable = position >= 0;
    if (seekable) {
      archiveSize = input.seek(0, SEEK_END);
      if (input.seek(position, SEEK_SET) != position) seekable = false;
    }
    api->archive_read_set_callback_data(archive, this);
    api->archive_read_set_read_callback(archive, readCallback);
    api->archive_read_set_skip_callback(archive, skipCallback);
    if (seekable) api->archive_read_set_seek_callback(archive, seekCallback);
  }

  // The library's reason, without the blanks and line ends around it.
  std::string error() const {
    // (A 7z cut inside its header fails with no message at all.)
    const char* text = api->archive_error_string(archive);
    std::string_view reason = text != nullptr ? text : "";
    const std::size_t first = reason.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "damaged or truncated";
    reason.remove_prefix(first);
    return std::string(reason.substr(0, reason.find_last_not_of(" \t\r\n") + 1));
  }

  // What the members read whole may give, per archive: many times what
  // the archive holds (from a pipe, what has come of it so far), and never
  // less than the budget.
  std::uint64_t wholeLimit() const {
    const std::uint64_t held = archiveSize >= 0 ? static_cast<std::uint64_t>(archiveSize)
                                                : inputBytes + start.size();
    return std::max(budget, held * wholeReadRatio);
  }

  bool open(std::string& reason);
  void tryZip();
  void handOver(std::size_t given);
  bool passOver(std::string& reason);
  bool reachedByReopening();
  bool reopen(std::string& reason);
  void checkLayout(struct archive_entry* entry);
  bool layoutMatches(std::size_t index, std::int64_t size) const;
  bool endsPastInput() const;
  void begin(struct archive_entry* entry);
  bool classify(int format, bool wrapped, std::string& reason);
  bool reportable(struct archive_entry* entry, std::string& path);
  ArchiveReader::Step take(struct archive_entry* entry, int status, std::string& path,
                           std::int64_t& size, std::string& reason);

  // The next piece of the current member's data, at most limit bytes,
  // as the library decompressed it (a hole of a sparse member as zero
  // bytes): its status, count 0 at the member's end. A warning (a
  // checksum that does not match) comes with its piece; below it, no piece.
  int piece(const unsigned char*& bytes, std::size_t& count, std::size_t limit) {
    count = 0;
    int status = ARCHIVE_OK;
    if (blockSize == 0) {
      const void* data = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      do status = api->archive_read_data_block(archive, &data, &size, &offset);
      while (status == ARCHIVE_RETRY);
      if (status == ARCHIVE_EOF) return ARCHIVE_OK;
      if (status < ARCHIVE_WARN) return status;
      block = static_cast<const unsigned char*>(data);
      blockSize = data != nullptr ? size : 0;
      blockOffset = offset;
    }
    if (blockOffset > position) {
      static const unsigned char zeros[16 * 1024] = {};
      bytes = zeros;
      count = static_cast<std::size_t>(
          std::min<std::int64_t>({blockOffset - position, std::int64_t{sizeof zeros},
                                  static_cast<std::int64_t>(limit)}));
    } else {
      bytes = block;
      count = std::min(blockSize, limit);
      block += count;
      blockSize -= count;
      blockOffset += static_cast<la_int64_t>(count);
    }
    position += static_cast<std::int64_t>(count);
    return status;
  }
};

ArchiveReader::ArchiveReader(std::string archiveName, const unsigned char* start, std::size_t count,
                             ArchiveInput& input, std::uint64_t budget)
    : state_(std::make_unique<State>(std::move(archiveName), start, count, input, budget)) {}

ArchiveReader::~ArchiveReader() {
  const Utf8Names names;
  state_.reset();
}

// Opens the archive the first time: false with reason set when it cannot
// be read at all.
bool ArchiveReader::State::open(std::string& reason) {
  opened = true;
  api = libArchive(reason);
  if (api == nullptr) return false;
  configure();
  // Opening fails only when a compression the library took the file for
  // cannot be started, or the input fails.
  if (api->archive_read_open1(archive) == ARCHIVE_OK) return true;
  reason = error();
  return false;
}

// Decompresses what is left of the current entry where the library cannot
// seek past it, against the budget. A warning (a damaged member's checksum)
// does not stop it, and an error that spares the archive only ends it;
// false with reason set when the archive cannot be read on.
bool ArchiveReader::State::passOver(std::string& reason) {
  if (!inMember) return true;
  inMember = false;
  // A member cut short by the file's end is read through, as from a pipe,
  // so that the archive's end is found the same way.
  if (!sequential && !endsPastInput()) return true;
  if (reachedByReopening()) return reopen(reason);
  for (int emptyWarnings = 0;;) {
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    const int status = piece(bytes, count, SIZE_MAX);
    if (status == ARCHIVE_FATAL) {
      reason = error();
      return false;
    }
    // A warning is no end (its piece may be empty); an error that spares
    // the archive ends only the passing over.
    if (count == 0 && (status != ARCHIVE_WARN || ++emptyWarnings > 1)) return true;
    passedOver += count;
    if (passedOver > budget) {
      reason = budgetReason;
      return false;
    }
  }
}

// True when the current entry's data, in a format that stores it right
// after its header, would end past the end of the file.
bool ArchiveReader::State::endsPastInput() const {
  return archiveSize >= 0 && entryEnd > archiveSize &&
         (base == ARCHIVE_FORMAT_TAR || base == ARCHIVE_FORMAT_CPIO || base == ARCHIVE_FORMAT_AR);
}

// A new entry is current: nothing of its data read yet.
void ArchiveReader::State::begin(struct archive_entry* entry) {
  inMember = true;
  damage.clear();
  blockSize = 0;
  position = 0;
  entryEnd = -1;
  entrySize = api->archive_entry_size_is_set(entry) ? api->archive_entry_size(entry) : -1;
  const la_int64_t at = api->archive_filter_bytes(archive, -1);
  if (at >= 0 && entrySize >= 0) entryEnd = at + entrySize;
  if (sevenZipFile) checkLayout(entry);
}

// The zip reader's next member, or nothing once it has handed over.
std::optional<ArchiveReader::Step> ArchiveReader::zipNext() {
  State& s = *state_;
  switch (s.zip->next()) {
    case ZipDirectory::Result::ok:
      memberPath_ = s.zip->path();
      memberSize_ = s.zip->size();
      ++s.members;
      return Step::member;
    case ZipDirectory::Result::end:
      s.finished = true;
      memberPath_.clear();
      memberSize_ = -1;
      return s.members == 0 ? Step::noFiles : Step::end;
    default:
      s.handOver(s.zip->given());
      return std::nullopt;
  }
}

ArchiveReader::Step ArchiveReader::next() {
  State& s = *state_;
  if (s.finished) return Step::end;
  if (!s.zipTried) s.tryZip();
  if (s.zip != nullptr) {
    if (const std::optional<Step> step = zipNext()) return *step;
  }
  for (;;) {
    const Step step = libraryNext();
    if (s.dropSteps == 0 || (step != Step::member && step != Step::memberError)) return step;
    --s.dropSteps;
  }
}

// A zip on a seekable file goes to romid's own reader when it takes it.
void ArchiveReader::State::tryZip() {
  zipTried = true;
  if (start.size() < 4 || std::memcmp(start.data(), "PK\x03\x04", 4) != 0) return;
  const std::int64_t position = input.seek(0, SEEK_CUR);
  if (position < 0) return;
  const std::int64_t size = input.seek(0, SEEK_END);
  auto reader = std::make_unique<ZipDirectory>(input, size, start.data(), start.size());
  if (size >= 0 && reader->open()) {
    zip = std::move(reader);
    archiveSize = size;
    return;
  }
  input.seek(position, SEEK_SET);
}

// The library goes on where the zip reader stops, after the members it gave.
void ArchiveReader::State::handOver(std::size_t given) {
  zip.reset();
  dropSteps = given;
  input.seek(static_cast<std::int64_t>(start.size()), SEEK_SET);
}

// The library takes over the current member from the zip reader, which has
// handed on skip bytes of it: false (reason set) when it gives no member or
// not as many bytes.
bool ArchiveReader::resume(std::uint64_t skip) {
  State& s = *state_;
  const std::string path = memberPath_;
  const std::int64_t size = memberSize_;
  s.handOver(s.zip->given() - 1);
  const Step step = next();
  memberPath_ = path;
  memberSize_ = size;
  if (step != Step::member) {
    if (reason_.empty()) reason_ = "damaged or truncated";
    return false;
  }
  for (int emptyWarnings = 0; skip > 0;) {
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(skip, SIZE_MAX));
    const int status = s.piece(bytes, count, limit);
    if (status == ARCHIVE_WARN && s.damage.empty()) s.damage = s.error();
    if (status < ARCHIVE_WARN) return memberFailed(status);
    if (count == 0 && (status != ARCHIVE_WARN || ++emptyWarnings > 1)) {
      reason_ = "damaged or truncated";
      return false;
    }
    skip -= count;
  }
  return true;
}

// The library's next step, as the contract says.
ArchiveReader::Step ArchiveReader::libraryNext() {
  State& s = *state_;
  const Utf8Names names;
  if (s.finished) return Step::end;
  memberPath_.clear();
  memberSize_ = -1;
  auto fail = [&](Step step, std::string reason) {
    reason_ = std::move(reason);
    s.finished = true;
    return step;
  };
  std::string reason;
  // Without the library (it could not be loaded) nothing is an archive.
  if (!s.opened && !s.open(reason))
    return fail(s.api == nullptr ? Step::notArchive : Step::archiveError, reason);
  // A lone compressed stream holds one member: nothing to pass over.
  if (s.loneStream) return fail(Step::end, "");
  for (;;) {
    if (!s.passOver(reason)) return fail(Step::archiveError, reason);
    struct archive_entry* entry = nullptr;
    const int status = s.api->archive_read_next_header(s.archive, &entry);
    const bool first = s.first;
    s.first = false;
    const int format = s.api->archive_format(s.archive);
    const bool wrapped = s.api->archive_filter_count(s.archive) > 1;
    // The library takes a file it knows no format of, with no compression
    // around it, for raw data: that is a plain file.
    if (first && !wrapped &&
        (format == ARCHIVE_FORMAT_RAW || (status == ARCHIVE_FATAL && format == 0)))
      return fail(Step::notArchive, "");
    if (status == ARCHIVE_EOF) return fail(s.members == 0 ? Step::noFiles : Step::end, "");
    // (A retry the library asks for after a header is not worth the risk of
    // a loop on damaged input.)
    if (status == ARCHIVE_FATAL || status == ARCHIVE_RETRY || entry == nullptr)
      return fail(Step::archiveError, s.error());
    if (first && !s.classify(format, wrapped, reason)) return fail(Step::archiveError, reason);
    // Whatever the entry, its data is passed over against the budget.
    s.begin(entry);
    const Step step = s.take(entry, status, memberPath_, memberSize_, reason_);
    if (step != Step::end) return step;
  }
}

// What the first header tells of the whole archive; false with reason set
// for a format not read.
bool ArchiveReader::State::classify(int format, bool wrapped, std::string& reason) {
  base = format & ARCHIVE_FORMAT_BASE_MASK;
  loneStream = format == ARCHIVE_FORMAT_RAW;
  sequential = wrapped || !seekable || !passesOverBySeeking(format);
  sevenZipFile = base == ARCHIVE_FORMAT_7ZIP && seekable && !wrapped;
  if (base == ARCHIVE_FORMAT_XAR && api->archive_version_number() < firstGoodXar) {
    reason = xarReason;
    return false;
  }
  return true;
}

// Whether an entry is reported: regular files only, each file of a cpio
// link set once, under the set's first name (path), with the data the set
// carries.
bool ArchiveReader::State::reportable(struct archive_entry* entry, std::string& path) {
  int type = api->archive_entry_filetype(entry);
  // ar keeps no file type (and its tables look like files).
  if (base == ARCHIVE_FORMAT_AR) {
    if (arTable(path)) return false;
    if (type == 0) type = AE_IFREG;
  }
  if (type != AE_IFREG) return false;
  const char* link = api->archive_entry_hardlink(entry);
  if (base != ARCHIVE_FORMAT_CPIO || api->archive_entry_nlink(entry) < 2)
    return link == nullptr;
  // The data comes with one name of the set (the last in newc, each in the
  // older forms); the others are empty.
  const bool carries = api->archive_entry_size(entry) > 0;
  const std::string first = link != nullptr ? link : path;
  if (!carries || !reportedLinkSets.insert(first).second) return false;
  path = first;
  return true;
}

// Whether the 7z layout agrees with the library's entry index: an entry
// there, of the same size for a regular file (size -1 for other entries);
// a symbolic link only with a short target, which the library reads again
// each time the archive is opened.
bool ArchiveReader::State::layoutMatches(std::size_t index, std::int64_t size) const {
  if (!layout || index >= layout->sizes.size()) return false;
  if (size == linkEntry) return layout->sizes[index] <= 64 * 1024;
  return size < 0 || static_cast<std::uint64_t>(size) == layout->sizes[index];
}

// Keeps the 7z layout only while the library's entries match it; before it
// is read, notes each entry for it.
void ArchiveReader::State::checkLayout(struct archive_entry* entry) {
  const unsigned type = api->archive_entry_filetype(entry);
  const std::int64_t size = type == AE_IFREG ? entrySize : type == AE_IFLNK ? linkEntry : -1;
  const std::size_t index = entries++;
  if (!layoutRead)
    entrySizes.push_back(size);
  else if (!layoutMatches(index, size))
    layout.reset();
}

// True when the rest of the current entry of a 7z is large and the next
// entries do not share its folder: opening the archive again and going
// past the entries before without reading their data then decodes none of
// it. The layout is read the first time this is asked, and kept only if
// the entries given so far match it.
bool ArchiveReader::State::reachedByReopening() {
  if (!sevenZipFile || entrySize < 0 || entrySize - position <= reopeningPast) return false;
  if (!layoutRead) {
    layoutRead = true;
    layout = readSevenZipLayout(input);
    for (std::size_t i = 0; layout && i < entrySizes.size(); ++i)
      if (!layoutMatches(i, entrySizes[i])) layout.reset();
    entrySizes = {};
  }
  return layout && layout->separateFolders;
}

// Opens the archive again from the file's start and takes as many entries
// as have been given, none of their data read, so that the next one comes
// from there. False with reason set when the archive cannot be read so.
bool ArchiveReader::State::reopen(std::string& reason) {
  api->archive_read_free(archive);
  archive = nullptr;
  blockSize = 0;
  startInUse = false;
  startServed = start.size();
  if (input.seek(0, SEEK_SET) != 0) {
    reason = input.error();
    return false;
  }
  configure();
  if (api->archive_read_open1(archive) != ARCHIVE_OK) {
    reason = error();
    return false;
  }
  for (std::size_t i = 0; i < entries; ++i) {
    struct archive_entry* entry = nullptr;
    const int status = api->archive_read_next_header(archive, &entry);
    // (An entry the library failed on the first time fails again.)
    if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL || status == ARCHIVE_RETRY) {
      reason = status == ARCHIVE_EOF ? std::string("damaged or truncated") : error();
      return false;
    }
  }
  return true;
}

bool ArchiveReader::loneStream() const { return state_->loneStream; }

// The step an entry gives: member, memberError (an entry the library or
// its encryption keeps from being read), or end for an entry that is no
// member (passed over).
ArchiveReader::Step ArchiveReader::State::take(struct archive_entry* entry, int status,
                                               std::string& path, std::int64_t& size,
                                               std::string& reason) {
  const char* stored = api->archive_entry_pathname(entry);
  if (stored == nullptr) stored = api->archive_entry_pathname_utf8(entry);
  path = stored != nullptr ? stored : "";
  if (loneStream && path == "data") path = loneStreamName(archiveName);
  if (status != ARCHIVE_FAILED && !reportable(entry, path)) return Step::end;
  ++members;
  if (status == ARCHIVE_FAILED || api->archive_entry_is_data_encrypted(entry)) {
    // Its data is left to the library: reading it could end the archive.
    inMember = false;
    reason = status == ARCHIVE_FAILED ? error() : encryptedReason;
    return Step::memberError;
  }
  size = api->archive_entry_size_is_set(entry) ? api->archive_entry_size(entry) : -1;
  return Step::member;
}

bool ArchiveReader::readStart(unsigned char* buffer, std::size_t size, std::size_t& got) {
  State& s = *state_;
  if (s.zip != nullptr) {
    if (s.zip->readStart(buffer, size, got) == ZipDirectory::Result::ok) {
      s.readWhole += got;
      return true;
    }
    if (!resume(0)) return false;
  }
  const Utf8Names names;
  got = 0;
  for (int emptyWarnings = 0; got < size;) {
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    const int status = s.piece(bytes, count, size - got);
    // A damaged member (a checksum that does not match) still has its
    // start: the warning comes with the data, and is kept for readRest.
    if (status == ARCHIVE_WARN && s.damage.empty()) s.damage = s.error();
    if (status < ARCHIVE_WARN) return memberFailed(status);
    if (count == 0 && (status != ARCHIVE_WARN || ++emptyWarnings > 1)) break;
    if (count > 0) std::memcpy(buffer + got, bytes, count);
    got += count;
  }
  s.readWhole += got;
  return true;
}

bool ArchiveReader::readRest(const std::function<void(const unsigned char*, std::size_t)>& sink) {
  State& s = *state_;
  if (s.zip != nullptr) {
    const ZipDirectory::Result result =
        s.zip->readRest([&](const unsigned char* bytes, std::size_t count) {
          s.readWhole += count;
          if (s.readWhole > s.wholeLimit()) return false;
          if (count > 0) sink(bytes, count);
          return true;
        });
    if (result == ZipDirectory::Result::ok) return true;
    if (result == ZipDirectory::Result::stopped) {
      reason_ = wholeReadReason;
      return false;
    }
    if (!resume(s.zip->served())) return false;
  }
  const Utf8Names names;
  for (;;) {
    if (!s.damage.empty()) {
      reason_ = s.damage;
      return false;
    }
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    const int status = s.piece(bytes, count, SIZE_MAX);
    if (status == ARCHIVE_WARN) s.damage = s.error();
    if (status < ARCHIVE_WARN) return memberFailed(status);
    if (status != ARCHIVE_OK) continue;
    if (count == 0) return true;
    s.readWhole += count;
    if (s.readWhole > s.wholeLimit()) {
      // The rest is passed over against the budget, as any unread rest is.
      reason_ = wholeReadReason;
      return false;
    }
    sink(bytes, count);
  }
}

bool ArchiveReader::memberFailed(int status) {
  State& s = *state_;
  reason_ = s.error();
  // The library gives up the whole archive: nothing more comes from it.
  // Otherwise what is left is passed over as any unread rest.
  if (status == ARCHIVE_FATAL) s.finished = true;
  return false;
}

std::string memberName(const std::string& archiveName, const std::string& memberPath) {
  return archiveName + "/" + memberPath;
}

}  // namespace romid
