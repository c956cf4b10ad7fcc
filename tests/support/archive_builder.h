#pragma once
// Archives for tests, written in memory with libarchive's write side (and
// zlib for a gzip header that stores a name).

#include <cstdint>
#include <string>
#include <vector>

namespace romid {

struct ArchiveEntrySpec {
  enum class Kind { file, directory, symlink };
  std::string path;   // bytes as they are; UTF-8 names are marked as UTF-8
  std::string bytes;  // a file's contents, a link's target
  Kind kind = Kind::file;
};

// An archive of the given libarchive format name ("zip", "7zip", "pax",
// "ustar", "raw"...) wrapped in the filter named ("none", "gzip", "bzip2",
// "xz"...), written with the libarchive options given (for example
// "zip:encryption=zipcrypt", with passphrase) and the entries in order.
// Throws std::runtime_error when the library refuses.
std::string makeArchive(const std::string& format, const std::string& filter,
                        const std::vector<ArchiveEntrySpec>& entries,
                        const std::string& options = "", const std::string& passphrase = "");

// True when the library writes (and so reads) the filter named by itself,
// not through an outside program.
bool libraryHasFilter(const std::string& filter);

// A zip of the files given as {path, bytes}, deflated.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& files);

// One member of a zip written field by field, for the shapes other writers
// do not make.
struct RawZipEntry {
  std::string path;
  std::string bytes;
  bool deflate = true;
  std::uint16_t flags = 0;                  // bit 11: the name is UTF-8
  unsigned char madeBy = 3;                 // the central record's system
  std::uint32_t attributes = 0100644u << 16;
  unsigned char localSystem = 0;            // the local header's version needed, high byte
  bool zip64 = false;                       // sizes and offset in a zip64 field
  bool descriptor = false;                  // a data descriptor after the data (flag bit 3)
};

// A zip of those entries, its central directory, a zip64 end record when an
// entry is zip64, and its end record with comment.
std::string makeRawZip(const std::vector<RawZipEntry>& entries, const std::string& comment = "");

// One entry of a tar, for entries the library does not write: a 512-byte
// header of the type given ('0' a file, '1' a hard link to link, 'x' pax
// records for the next entry, 'D' a directory listing of an incremental
// dump, marked as GNU tar marks it), then bytes padded to 512. A tar ends
// with tarEnd().
std::string tarEntry(const std::string& path, char type, const std::string& bytes,
                     const std::string& link = "");
std::string tarEnd();

// bytes in one gzip stream whose header stores storedName (none when empty).
std::string gzipBytes(const std::string& bytes, const std::string& storedName);

}  // namespace romid
