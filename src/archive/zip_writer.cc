/*
 * Drives libarchive through callbacks in both directions. Writing sets up the format, then adds
 * the members one after another and closes the archive, with the compressed blocks going to the
 * caller's sink; reading walks the headers and lends the visitor a function that pulls the current
 * member's bytes. Small owner structs free the archive on every way out, and failures come back as
 * false with a reason, except a failed allocation of an archive or entry, which throws.
 */
#include "archive/zip_writer.h"

#include <memory>
#include <vector>

#include "archive/libarchive_api.h"

namespace romid {

namespace {

constexpr std::size_t blockSize = 64 * 1024;

struct WriteTarget {
  const ZipChunk* out;
};

// Takes the whole block or fails: a refusal by the sink becomes -1, which libarchive reports as an
// error of the call that was flushing.
la_ssize_t writeCallback(struct archive*, void* data, const void* bytes, std::size_t size) {
  const auto* target = static_cast<WriteTarget*>(data);
  if (!(*target->out)(static_cast<const unsigned char*>(bytes), size)) return -1;
  return static_cast<la_ssize_t>(size);
}

// The library's message can be null, for instance after writeCallback returned -1 without setting
// one, and a std::string cannot be built from null.
std::string failure(const LibArchive& api, struct archive* archive) {
  const char* message = api.archive_error_string(archive);
  return message != nullptr ? message : "the zip cannot be written";
}

// One member: its header (no time, owner 0:0, mode 0644) and its bytes.
bool addMember(const LibArchive& api, struct archive* archive, const ZipMember& member,
               std::string& reason) {
  struct archive_entry* entry = api.archive_entry_new();
  if (entry == nullptr) throw std::bad_alloc();
  api.archive_entry_set_pathname(entry, member.name.c_str());
  // The size goes into the header before any data is seen, which is why the bytes replayed are
  // counted against it below.
  api.archive_entry_set_size(entry, static_cast<la_int64_t>(member.size));
  api.archive_entry_set_filetype(entry, AE_IFREG);
  api.archive_entry_set_perm(entry, 0644);
  api.archive_entry_set_uid(entry, 0);
  api.archive_entry_set_gid(entry, 0);
  const int header = api.archive_write_header(archive, entry);
  // Freed before the result is looked at, so both outcomes release it; libarchive keeps what it
  // needs of the entry.
  api.archive_entry_free(entry);
  if (header != ARCHIVE_OK) {
    reason = failure(api, archive);
    return false;
  }
  std::uint64_t given = 0;
  bool failed = false;
  const bool replayed = member.replay(
      [&](const unsigned char* bytes, std::size_t size) {
        // Counts what the source hands over, not what libarchive accepts, so a member that is too
        // long is caught as well as one that is too short.
        given += size;
        failed = api.archive_write_data(archive, bytes, size) < 0;
        return !failed;
      },
      reason);
  // The write error is tested first because a replay may return true even though its chunk was
  // refused. Then comes the count: size 4 with 3 bytes given fails here. When replay itself
  // returned false, its own reason is left untouched.
  if (failed) reason = failure(api, archive);
  else if (replayed && given != member.size) reason = member.name + ": not the size expected";
  else if (replayed) return api.archive_write_finish_entry(archive) == ARCHIVE_OK ||
                            (reason = failure(api, archive), false);
  return false;
}

struct Writer {
  const LibArchive* api;
  struct archive* archive;
  ~Writer() {
    if (archive != nullptr) api->archive_write_free(archive);
  }
};

// The format has to be chosen before its options, and everything before the open; the first step
// that fails ends the chain. A last block of 1 byte means no padding: otherwise a 200-byte zip
// would be filled up to 65536 bytes, with zeros after its end record.
bool openZip(const LibArchive& api, struct archive* archive, WriteTarget& target) {
  return api.archive_write_set_format_zip(archive) == ARCHIVE_OK &&
         api.archive_write_set_format_option(archive, "zip", "compression", "deflate") ==
             ARCHIVE_OK &&
         api.archive_write_set_format_option(archive, "zip", "compression-level", "9") ==
             ARCHIVE_OK &&
         api.archive_write_set_bytes_per_block(archive, blockSize) == ARCHIVE_OK &&
         api.archive_write_set_bytes_in_last_block(archive, 1) == ARCHIVE_OK &&
         api.archive_write_open2(archive, &target, nullptr, writeCallback, nullptr, nullptr) ==
             ARCHIVE_OK;
}

}  // namespace

bool writeZip(const std::vector<ZipMember>& members, const ZipChunk& out, std::string& reason) {
  const LibArchive* api = libArchive(reason);
  if (api == nullptr) return false;
  Writer writer{api, api->archive_write_new()};
  if (writer.archive == nullptr) throw std::bad_alloc();
  WriteTarget target{&out};
  if (!openZip(*api, writer.archive, target)) {
    reason = failure(*api, writer.archive);
    return false;
  }
  // Stops at the first failure; blocks already handed to out stay there, so the caller is left
  // with a partial zip.
  for (const ZipMember& member : members)
    if (!addMember(*api, writer.archive, member, reason)) return false;
  // Closing writes the central directory and flushes the last block, so it can fail after every
  // member went well. A zip smaller than one 64 KiB block reaches out only here, and so does its
  // refusal.
  if (api->archive_write_close(writer.archive) != ARCHIVE_OK) {
    reason = failure(*api, writer.archive);
    return false;
  }
  return true;
}

namespace {

// State shared by the read and seek callbacks. The buffer lives here because libarchive goes on
// using it after readCallback returns, until the next read.
struct ReadSource {
  const ZipReadAt* readAt;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(blockSize);
};

la_ssize_t readCallback(struct archive*, void* data, const void** bytes) {
  auto* source = static_cast<ReadSource*>(data);
  const std::int64_t n = (*source->readAt)(source->position, source->buffer.data(),
                                           source->buffer.size());
  if (n < 0) return -1;
  source->position += static_cast<std::uint64_t>(n);
  *bytes = source->buffer.data();
  return static_cast<la_ssize_t>(n);
}

// A zip is found from its end: with size 1000, offset -22 from SEEK_END gives position 978. A
// position before the start is refused; one past the end is left for readAt to answer with 0.
la_int64_t seekCallback(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* source = static_cast<ReadSource*>(data);
  const la_int64_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? static_cast<la_int64_t>(source->position)
                                               : static_cast<la_int64_t>(source->size);
  if (base + offset < 0) return ARCHIVE_FATAL;
  source->position = static_cast<std::uint64_t>(base + offset);
  return static_cast<la_int64_t>(source->position);
}

struct Reader {
  const LibArchive* api;
  struct archive* archive;
  ~Reader() {
    if (archive != nullptr) api->archive_read_free(archive);
  }
};

// Hands the current member's bytes to chunk; false when they cannot be read.
bool memberBytes(const LibArchive& api, struct archive* archive, const ZipChunk& chunk,
                 bool& readFailed) {
  std::vector<unsigned char> buffer(blockSize);
  for (;;) {
    const la_ssize_t n = api.archive_read_data(archive, buffer.data(), buffer.size());
    // Only a library error sets readFailed. A chunk that asks to stop also gives false but leaves
    // the flag alone, which is how readZip tells the two apart.
    if (n < 0) readFailed = true;
    if (n <= 0) return n == 0;
    if (!chunk(buffer.data(), static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace

bool readZip(const ZipReadAt& readAt, std::uint64_t size, const ZipMemberVisit& member,
             std::string& reason) {
  const LibArchive* api = libArchive(reason);
  if (api == nullptr) return false;
  Reader reader{api, api->archive_read_new()};
  if (reader.archive == nullptr) throw std::bad_alloc();
  ReadSource source{&readAt, size};
  api->archive_read_support_format_zip(reader.archive);
  api->archive_read_set_callback_data(reader.archive, &source);
  api->archive_read_set_read_callback(reader.archive, readCallback);
  api->archive_read_set_seek_callback(reader.archive, seekCallback);
  // A failed open skips the loop and goes straight to the reason at the end.
  bool readFailed = api->archive_read_open1(reader.archive) != ARCHIVE_OK;
  struct archive_entry* entry = nullptr;
  while (!readFailed) {
    const int next = api->archive_read_next_header(reader.archive, &entry);
    if (next == ARCHIVE_EOF) return true;
    if (next != ARCHIVE_OK) break;
    // Directories and the like are passed over; asking for the next header also skips data nobody
    // read, so a visitor may ignore a member's bytes.
    if (api->archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* name = api->archive_entry_pathname(entry);
    const ZipMemberSeen seen{name != nullptr ? name : "",
                             static_cast<std::uint64_t>(api->archive_entry_size(entry))};
    const bool go = member(seen, [&](const ZipChunk& chunk) {
      return memberBytes(*api, reader.archive, chunk, readFailed);
    });
    // A visitor that stops of its own accord makes the read a success; one that stops after a read
    // error does not. If it returns true despite the error, the loop condition ends the walk and
    // the reason is set below.
    if (!go) return readFailed ? (reason = failure(*api, reader.archive), false) : true;
  }
  reason = failure(*api, reader.archive);
  return false;
}

}  // namespace romid
