#include "app/dat_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/archive_reader.h"
#include "diagnostics/display.h"
#include "diagnostics/warn.h"
#include "platform/ascii.h"
#include "platform/file_view.h"

namespace romid {

namespace {

// A pack's bytes, already in memory, as the archive reader's input.
class BytesInput final : public ArchiveInput {
 public:
  BytesInput(std::string_view bytes, std::size_t position) : bytes_(bytes), position_(position) {}
  std::int64_t read(unsigned char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
  }
  std::int64_t seek(std::int64_t offset, int whence) override {
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? static_cast<std::int64_t>(position_)
                                                   : static_cast<std::int64_t>(bytes_.size());
    if (base + offset < 0) return -1;
    position_ = std::min(bytes_.size(), static_cast<std::size_t>(base + offset));
    return static_cast<std::int64_t>(position_);
  }
  std::string error() const override { return "read error"; }

 private:
  std::string_view bytes_;
  std::size_t position_;
};

// Parses bytes, the DAT shown as shownPath whose name falls back to
// namePath's last component, into a catalogue appended to catalogues.
bool addCatalogue(const std::string& shownPath, const std::string& namePath,
                  std::string_view bytes, Catalogues& catalogues, std::string& complaint,
                  unsigned workers) {
  std::string message;
  std::unique_ptr<Catalogue> catalogue = makeCatalogue(namePath, bytes, message, workers);
  if (!catalogue) {
    complaint = shownPath + ": " + message;
    return false;
  }
  catalogues.push_back(std::move(catalogue));
  return true;
}

// Reads the current member whole into member, counting its bytes against
// what is left of the pack's limit; the reason when it cannot.
std::string readMember(ArchiveReader& reader, std::string& member, std::uint64_t& left) {
  bool tooMuch = false;
  const bool read = reader.readRest([&](const unsigned char* data, std::size_t size) {
    if (tooMuch || size > left) {
      tooMuch = true;
      return;
    }
    left -= size;
    member.append(reinterpret_cast<const char*>(data), size);
  });
  if (tooMuch) return budgetReason;
  return read ? std::string() : reader.reason();
}

// The DAT members of the pack at path, whose bytes are read and whose first
// count bytes the reader is given; notArchive when the library does not
// take it for a pack after all.
enum class PackResult { loaded, failed, notArchive };

PackResult loadPack(const std::string& path, std::string_view bytes, std::size_t count,
                    std::uint64_t limit, Catalogues& catalogues, std::string& complaint,
                    unsigned workers) {
  BytesInput input(bytes, count);
  ArchiveReader reader(path, reinterpret_cast<const unsigned char*>(bytes.data()), count, input,
                       limit);
  bool any = false;
  for (;;) {
    const ArchiveReader::Step step = reader.next();
    const bool wanted = reader.loneStream() || isDatMemberName(reader.memberPath());
    std::string reason = reader.reason();
    switch (step) {
      case ArchiveReader::Step::member: {
        if (!wanted) continue;
        std::string member;
        reason = readMember(reader, member, limit);
        if (!reason.empty()) break;
        if (!addCatalogue(memberName(path, reader.memberPath()), reader.memberPath(), member,
                          catalogues, complaint, workers))
          return PackResult::failed;
        any = true;
        continue;
      }
      case ArchiveReader::Step::memberError:
        if (!wanted) continue;
        break;
      case ArchiveReader::Step::archiveError:
        break;
      case ArchiveReader::Step::notArchive:
        return PackResult::notArchive;
      case ArchiveReader::Step::noFiles:
      case ArchiveReader::Step::end:
        if (any) return PackResult::loaded;
        complaint = path + ": no DAT inside";
        return PackResult::failed;
    }
    complaint = path + ": cannot read DAT: " + reason;
    return PackResult::failed;
  }
}

}  // namespace

bool loadDat(const std::string& path, std::string_view bytes, Catalogues& catalogues,
             std::string& complaint, std::uint64_t limit, unsigned workers) {
  const std::size_t count = std::min<std::size_t>(bytes.size(), 64);
  if (mayBeArchive(reinterpret_cast<const unsigned char*>(bytes.data()), count)) {
    const PackResult result = loadPack(path, bytes, count, limit, catalogues, complaint, workers);
    if (result != PackResult::notArchive) return result == PackResult::loaded;
  }
  return addCatalogue(path, path, bytes, catalogues, complaint, workers);
}

bool isDatMemberName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), lowerAscii);
  return end == ".dat" || end == ".xml";
}

bool loadCatalogues(const std::vector<std::string>& paths, FileSystem& fileSystem,
                    Catalogues& catalogues, unsigned workers) {
  for (const std::string& path : paths) {
    // A regular file is seen in place; anything else (a pipe, a file that
    // cannot be had) is read, which also gives the reason it cannot be.
    FileView view;
    std::string read, reason, complaint;
    FileIdentity identity;
    if (view.map(path.c_str())) {
      loadDat(path, view.bytes(), catalogues, complaint, sequentialBudget, workers);
      // Zeros stood in for what the file lost while it was read: whatever
      // was made of them is not the file's.
      if (view.cut()) complaint = path + ": cannot read DAT: the file was shortened while it was read";
    } else if (!fileSystem.readFileWithReason(path, read, identity, reason))
      complaint = path + ": cannot read DAT: " + reason;
    else
      loadDat(path, read, catalogues, complaint, sequentialBudget, workers);
    if (!complaint.empty()) {
      // Shown as names are: a reason may quote the file's own bytes.
      complain(displayed(complaint, displayFor(stderr)));
      return false;
    }
  }
  return true;
}

}  // namespace romid
