#pragma once
// Dumps kept inside archives and compressed files, read in place through
// libarchive: which files to hand to the library, and the regular members
// of an archive one after another, each with its size and first bytes.
//
// Contract:
// - Detection is by content. mayBeArchive looks only at the first bytes the
//   caller has already read (the 64 of a header), so a plain dump costs no
//   extra system call; the caller asks it only about files whose header it
//   does not accept, so such a file is reported as before whatever its
//   bytes. Only when it says yes is the library given the file, and the
//   library has the last word: a file it does not take for an archive or a
//   compressed stream is notArchive, and the caller reports it as a file.
// - Members come in the archive's own order. Only regular files are
//   members: directories, symbolic links, hard links and other special
//   entries are passed over, and so are ar's own tables (an ar member
//   without a file type is a file). A cpio's link set is one member, named
//   by the set's first name, where its data comes. An archive inside an
//   archive is a member like any other; it is not opened.
// - xar is refused (archiveError, xarReason) with a library whose xar
//   reader gives wrong bytes.
// - A member's path is the path stored in the archive, bytes as they are
//   (UTF-8 when the archive marks its names so; otherwise the stored bytes).
//   A lone compressed stream (gzip, bzip2, xz... holding no archive) is one
//   member, named by the name its header stores, else by the archive's last
//   path component (only '/' separates, except on Windows) without its last
//   extension.
// - A member's size is the uncompressed size the archive records, -1 when it
//   records none (a lone compressed stream, a zip written to a pipe).
// - Only the bytes asked for are decompressed: readStart reads a member's
//   first bytes, readRest the remaining ones, each byte once, handing the
//   library's own buffers to the sink. Moving on to the next member passes
//   over what was not read: by seeking where the format allows it (a zip
//   read through its central directory, an uncompressed tar on a seekable
//   file; a 7z read from a file whose folders each hold one entry's data,
//   when more than 16 MiB of an entry is left, by opening it again and
//   taking the entries before without reading their data, as its own header
//   shows it safe), otherwise by decompressing it. The bytes decompressed
//   only to be passed over, of members and of every entry that is none
//   (links carrying data, directory listings...), count against the budget,
//   per archive;
//   once the next member lies beyond it, next() gives archiveError with the
//   reason budgetReason. What readRest hands on counts against a second
//   limit per archive (see wholeReadRatio).
// - Errors carry the library's reason, without the blanks and line ends
//   around it: archiveError when the archive itself cannot be read further
//   (nothing more comes from it), memberError when one member cannot (the
//   next one is tried, unless the library says the whole archive is lost,
//   in which case the member error is the last step). An encrypted member is
//   a memberError (encryptedReason) before any of its data is read. A
//   warning met in a member's data (a checksum that does not match) fails
//   readRest with its reason; readStart still gives the start, and passing
//   over goes on past it. An archive that ends without a single member, and
//   without an error, gives noFiles.
// - A zip read from a seekable input goes through romid's own reader of its
//   central directory (zip_directory.h) as far as that reader serves it,
//   then through the library from where it stopped; the steps are the
//   library's either way, except that a name flagged UTF-8 that is not
//   keeps its bytes and damage past a member's start is not seen until the
//   member is read whole.
// - The reader never writes messages and never closes the input.
// - Member names are read by the library in a UTF-8 character type, set for
//   the calling thread only while the reader works; nothing else in the
//   process sees a locale.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace romid {

// The bytes decompressed, per archive, to pass over members in formats read
// in sequence (compressed tar, solid 7z, a zip from a pipe...): 2 GiB, more
// than a full set of this console's dumps.
inline constexpr std::uint64_t sequentialBudget = std::uint64_t{2} << 30;

// The reason given when the budget runs out.
inline constexpr const char* budgetReason = "too much data to reach the next member";

// The members read whole (readRest), per archive, give at most this many
// times the archive's size (from a pipe, the bytes read from it so far),
// and at least the budget; past it, readRest fails with wholeReadReason.
inline constexpr std::uint64_t wholeReadRatio = 1000;
inline constexpr const char* wholeReadReason = "more data than the archive can hold";

// The reason given for a xar archive when the library's xar reader is one
// that gives wrong bytes (before libarchive 3.7.0).
inline constexpr const char* xarReason = "xar archives are not read with this libarchive";

// The reason of a member whose data is encrypted: romid takes no password.
inline constexpr const char* encryptedReason = "the member is encrypted";

// True when the first count bytes of a file could begin an archive or a
// compressed stream the library reads: the signature of such a format at
// its start, or, with all 64 bytes, a block shaped like the start of a tar
// header (a stored name, then zero bytes only). False for everything else,
// so a file it refuses is never handed to the library.
bool mayBeArchive(const unsigned char* start, std::size_t count);

// The file an archive is read from, open and positioned after the bytes the
// caller has already read from it.
class ArchiveInput {
 public:
  virtual ~ArchiveInput() = default;
  // Reads up to size bytes at the current position: the count, 0 at the end,
  // -1 on an error (the reason from error()).
  virtual std::int64_t read(unsigned char* buffer, std::size_t size) = 0;
  // Moves the position to offset from whence (SEEK_SET, SEEK_CUR, SEEK_END):
  // the new position, or -1 (reason from error()). An input that cannot seek
  // (a pipe, a terminal) always gives -1.
  virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
  // The reason of the last failed read or seek.
  virtual std::string error() const = 0;
};

class ArchiveReader {
 public:
  // start and count: the file's first bytes, already read from input (which
  // stands right after them); copied. archiveName is the archive's name as
  // given, used only to name a lone compressed stream's member.
  ArchiveReader(std::string archiveName, const unsigned char* start, std::size_t count,
                ArchiveInput& input, std::uint64_t budget = sequentialBudget);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  enum class Step {
    member,        // memberPath() and memberSize() tell which; read it or not
    memberError,   // memberPath() and reason() tell which and why
    archiveError,  // reason() says why; every later call gives end
    noFiles,       // the archive ended without a member; later calls give end
    notArchive,    // only as the first step: the library does not read this
                   // file; the caller reports it as a plain file
    end,
  };

  // Moves to the next regular member, passing over what is left of the
  // current one.
  Step next();

  const std::string& memberPath() const { return memberPath_; }
  std::int64_t memberSize() const { return memberSize_; }
  const std::string& reason() const { return reason_; }
  // True once next() has found the file to be a lone compressed stream
  // (its one member is all it holds), not an archive.
  bool loneStream() const;

  // Reads the current member's first bytes, up to size, into buffer, setting
  // got (below size only when the member is shorter). False when the member
  // cannot be read (reason()); next() then goes on as the contract says.
  bool readStart(unsigned char* buffer, std::size_t size, std::size_t& got);

  // Hands every byte of the current member not yet read to sink, in order,
  // in pieces. False when the member cannot be read to its end (reason()).
  bool readRest(const std::function<void(const unsigned char*, std::size_t)>& sink);

 private:
  // A member read failed with the library's status: reason() set, false.
  bool memberFailed(int status);
  Step libraryNext();
  std::optional<Step> zipNext();
  bool resume(std::uint64_t skip);

  struct State;
  std::unique_ptr<State> state_;
  std::string memberPath_;
  std::int64_t memberSize_ = -1;
  std::string reason_;
};

// The name a member is reported under: the archive's name as given, a
// slash, the member's path.
std::string memberName(const std::string& archiveName, const std::string& memberPath);

}  // namespace romid
