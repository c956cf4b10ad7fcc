/*
 * Builds archives as byte strings in memory, so tests can write them out as fixtures. Ordinary
 * archives go through libarchive, whose writer appends to a string by way of a callback, and
 * makeZip is a short way into that path. Tar entries and raw zips are laid out field by field
 * instead, which lets a caller choose header values freely; tar entries are joined by the caller
 * and closed with tarEnd. Gzip streams and the deflated members of raw zips come from zlib.
 * Failures in makeArchive and gzipBytes surface as std::runtime_error.
 */
#include "support/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#ifndef _WIN32
#include <locale.h>
#endif

namespace romid {

namespace {

// Write callback for libarchive: data is the string that makeArchive handed to
// archive_write_open2. Returning the full length reports that the whole buffer was taken.
la_ssize_t appendTo(struct archive*, void* data, const void* buffer, size_t length) {
  static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

// libarchive's codes are negative and grow worse downwards, so ARCHIVE_WARN itself passes and only
// failures below it throw. The reason is copied before the free because its text belongs to the
// archive. After a throw the writer is gone, and callers must not free it again.
void check(struct archive* a, int status, const char* what) {
  if (status < ARCHIVE_WARN) {
    const std::string reason = archive_error_string(a) ? archive_error_string(a) : "?";
    archive_write_free(a);
    throw std::runtime_error(std::string("makeArchive: ") + what + ": " + reason);
  }
}

#ifndef _WIN32
// Judges by shape: the lead byte gives the length and each byte after it must start with the bits
// 10. For C3 A9, C3 >> 5 is 6, so the length is 2, and A9 >> 6 is 2, so it passes. A lone A9 fits
// no lead pattern, gets length 0 and fails. An empty string passes.
bool isUtf8(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4 : 0;
    // Checking the length first keeps the loop below from reading past the end when a sequence is
    // cut short.
    if (length == 0 || i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 2) return false;
    i += length;
  }
  return true;
}
#endif

}  // namespace

std::string makeArchive(const std::string& format, const std::string& filter,
                        const std::vector<ArchiveEntrySpec>& entries, const std::string& options,
                        const std::string& passphrase) {
#ifndef _WIN32
  // UTF-8 names are written as UTF-8 (and marked so where the format can);
  // other bytes only in the C locale, where the library copies them.
  bool allUtf8 = true;
  // One path that is not UTF-8 decides for the whole archive, since the locale is chosen once for
  // all entries.
  for (const ArchiveEntrySpec& spec : entries) allUtf8 = allUtf8 && isUtf8(spec.path);
  // Created on the first call and kept for later ones. newlocale gives 0 where the system lacks
  // C.UTF-8, and then the current locale stays in force.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // uselocale affects the calling thread alone and returns the locale it replaces, so previous is
  // non-zero exactly when there is something to restore.
  const locale_t previous = utf8 && allUtf8 ? uselocale(utf8) : static_cast<locale_t>(0);
#endif
  std::string out;
  struct archive* a = archive_write_new();
  // Format and filter come before the options, which are addressed to them, and all settings must
  // be made before the archive is opened.
  check(a, archive_write_set_format_by_name(a, format.c_str()), "format");
  if (filter != "none") check(a, archive_write_add_filter_by_name(a, filter.c_str()), "filter");
  if (!options.empty()) check(a, archive_write_set_options(a, options.c_str()), "options");
  if (!passphrase.empty()) check(a, archive_write_set_passphrase(a, passphrase.c_str()), "passphrase");
  // Without this the last block would be padded with zeros to the full block size, and the string
  // would run on past the archive's real end.
  archive_write_set_bytes_in_last_block(a, 1);
  check(a, archive_write_open2(a, &out, nullptr, appendTo, nullptr, nullptr), "open");
  for (const ArchiveEntrySpec& spec : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, spec.path.c_str());
    // A fixed time, so the stamp does not depend on when the test runs.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (spec.kind) {
      case ArchiveEntrySpec::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size belongs to the header, so it must be known before any data is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(spec.bytes.size()));
        break;
      case ArchiveEntrySpec::Kind::directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_size(entry, 0);
        break;
      case ArchiveEntrySpec::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        // A link keeps its target in the header; bytes serves as that target, and no data follows.
        archive_entry_copy_symlink(entry, spec.bytes.c_str());
        archive_entry_set_size(entry, 0);
        break;
    }
    // The status is held back so that the entry is freed before check can throw.
    const int status = archive_write_header(a, entry);
    archive_entry_free(entry);
    check(a, status, "header");
    // archive_write_data returns a byte count or a negative value, so a failure is turned into
    // ARCHIVE_FATAL to make check throw.
    if (spec.kind == ArchiveEntrySpec::Kind::file && !spec.bytes.empty() &&
        archive_write_data(a, spec.bytes.data(), spec.bytes.size()) < 0)
      check(a, ARCHIVE_FATAL, "data");
  }
  // Closing writes the remaining data and any trailer through appendTo; until then out is
  // incomplete.
  check(a, archive_write_close(a), "close");
  archive_write_free(a);
#ifndef _WIN32
  if (previous) uselocale(previous);
#endif
  return out;
}

bool libraryHasFilter(const std::string& filter) {
  if (filter == "none") return true;
  struct archive* a = archive_write_new();
  // Only ARCHIVE_OK counts: libarchive answers ARCHIVE_WARN when it would have to run an outside
  // program.
  const bool has = archive_write_add_filter_by_name(a, filter.c_str()) == ARCHIVE_OK;
  archive_write_free(a);
  return has;
}

std::string makeZip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<ArchiveEntrySpec> entries;
  for (const auto& [path, bytes] : files) entries.push_back({path, bytes});
  return makeArchive("zip", "none", entries);
}

std::string tarEntry(const std::string& path, char type, const std::string& bytes,
                     const std::string& link) {
  std::string header(512, '\0');
  // Replaces as many bytes as it writes, so the header stays at 512. A longer value is cut to the
  // field's width, and a shorter one leaves the zeros behind it as padding.
  const auto field = [&](std::size_t offset, std::size_t width, const std::string& value) {
    header.replace(offset, std::min(value.size(), width), value.substr(0, width));
  };
  // Fills digits from the right: octal(0644, 7) gives "0000644", and the eighth byte of the field
  // stays NUL. Digits that do not fit are dropped at the high end.
  const auto octal = [](std::uint64_t value, int digits) {
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && value > 0; --i, value >>= 3)
      text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (value & 7));
    return text;
  };
  field(0, 100, path);
  field(100, 8, octal(0644, 7));
  field(108, 8, octal(0, 7));
  field(116, 8, octal(0, 7));
  field(124, 12, octal(bytes.size(), 11));
  field(136, 12, octal(1700000000, 11));
  header[156] = type;
  field(157, 100, link);
  // The literal is split because "\000" would be read as one octal escape. The explicit length 8
  // carries the embedded NUL into the string.
  field(257, 8, type == 'D' ? std::string("ustar  \0", 8) : std::string("ustar\0" "00", 8));
  // The checksum is taken with its own field filled with blanks, so this must come after all the
  // other fields. Six digits and a NUL then overwrite seven of the eight blanks.
  header.replace(148, 8, 8, ' ');
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<unsigned char>(c);
  field(148, 8, octal(sum, 6) + std::string(1, '\0'));
  std::string data = bytes;
  // Rounds up to whole blocks: 0 stays 0, 1 and 512 give 512, and 513 gives 1024. The header keeps
  // the unpadded size.
  data.resize((bytes.size() + 511) / 512 * 512, '\0');
  return header + data;
}

// Two zeroed 512-byte blocks, the end mark of a tar.
std::string tarEnd() { return std::string(1024, '\0'); }

std::string gzipBytes(const std::string& bytes, const std::string& storedName) {
  z_stream stream{};
  // Adding 16 to the 15 window bits asks zlib for a gzip wrapper in place of its own.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzipBytes: deflateInit2");
  std::string name = storedName;
  gz_header header{};
  // zlib keeps this pointer and reads the name during deflate, so the local copy must live until
  // then. Z_NULL leaves the name out of the header.
  header.name = name.empty() ? Z_NULL : reinterpret_cast<Bytef*>(name.data());
  header.os = 3;
  deflateSetHeader(&stream, &header);
  // deflate is called once with Z_FINISH, so the buffer needs room for the whole stream, stored
  // name included.
  std::string out(deflateBound(&stream, bytes.size()) + 64 + name.size(), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("gzipBytes: deflate");
  return out;
}

namespace {

// Zip fields are little-endian: 0x1234 is written as 34 12. Bits above the low 16 are dropped.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::string rawDeflate(const std::string& bytes) {
  z_stream stream{};
  // Negative window bits give a bare deflate stream without header or checksum, the form a zip
  // member holds.
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("rawDeflate: deflateInit2");
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string makeRawZip(const std::vector<RawZipEntry>& entries, const std::string& comment) {
  // Local records grow in out while the matching central records gather in directory, which is
  // appended once all the members are in place.
  std::string out, directory;
  bool anyZip64 = false;
  for (const RawZipEntry& e : entries) {
    const std::string data = e.deflate ? rawDeflate(e.bytes) : e.bytes;
    // The CRC covers the uncompressed bytes, whether or not the member is deflated.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), static_cast<uInt>(e.bytes.size())));
    const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.descriptor ? 8 : 0));
    const std::uint16_t method = e.deflate ? 8 : 0;
    // Taken before the signature is appended, since the central record must point at the start of
    // the local one.
    const std::uint64_t offset = out.size();
    anyZip64 = anyZip64 || e.zip64;
    out += "PK\x03\x04";
    put16(out, 20u | (static_cast<std::uint32_t>(e.localSystem) << 8));
    put16(out, flags);
    put16(out, method);
    put32(out, 0);  // time, date
    // With a descriptor the local CRC and sizes are zero, and the real values follow the data.
    put32(out, e.descriptor ? 0 : crc);
    put32(out, e.descriptor ? 0 : static_cast<std::uint32_t>(data.size()));
    put32(out, e.descriptor ? 0 : static_cast<std::uint32_t>(e.bytes.size()));
    put16(out, static_cast<std::uint32_t>(e.path.size()));
    put16(out, 0);
    out += e.path + data;
    if (e.descriptor) {
      out += "PK\x07\x08";
      put32(out, crc);
      put32(out, static_cast<std::uint32_t>(data.size()));
      put32(out, static_cast<std::uint32_t>(e.bytes.size()));
    }
    std::string extra;
    if (e.zip64) {
      // Field id 1 with 24 bytes, three 64-bit values in fixed order: full size, stored size,
      // offset. It goes into the central record only.
      put16(extra, 1);
      put16(extra, 24);
      put64(extra, e.bytes.size());
      put64(extra, data.size());
      put64(extra, offset);
    }
    directory += "PK\x01\x02";
    put16(directory, 20u | (static_cast<std::uint32_t>(e.madeBy) << 8));
    put16(directory, e.zip64 ? 45 : 20);
    put16(directory, flags);
    put16(directory, method);
    put32(directory, 0);
    put32(directory, crc);
    // All ones send the reader to the zip64 field for the real value.
    put32(directory, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
    put32(directory, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.bytes.size()));
    put16(directory, static_cast<std::uint32_t>(e.path.size()));
    put16(directory, static_cast<std::uint32_t>(extra.size()));
    put32(directory, 0);  // comment length, disk
    put16(directory, 0);  // internal attributes
    put32(directory, e.attributes);
    put32(directory, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset));
    directory += e.path + extra;
  }
  const std::uint64_t directoryAt = out.size();
  out += directory;
  if (anyZip64) {
    const std::uint64_t endAt = out.size();
    out += "PK\x06\x06";
    // Counts what follows this field: two 16-bit, two 32-bit and four 64-bit values, 4 + 8 + 32 =
    // 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, directory.size());
    put64(out, directoryAt);
    // The locator lets a reader that starts from the end of the file find the zip64 end record at
    // endAt.
    out += "PK\x06\x07";
    put32(out, 0);
    put64(out, endAt);
    put32(out, 1);
  }
  out += "PK\x05\x06";
  put32(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  // In a zip64 archive only the offset is masked here; the entry counts and the directory size
  // keep their values.
  put32(out, anyZip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directoryAt));
  put16(out, static_cast<std::uint32_t>(comment.size()));
  return out + comment;
}

}  // namespace romid
