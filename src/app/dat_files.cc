#include "app/dat_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/archive_reader.h"
#include "diagnostics/display.h"
#include "diagnostics/warn.h"
#include "platform/ascii.h"

namespace romid {

namespace {

// A pack's bytes, already in memory, as the archive reader's input.
class BytesInput final : public ArchiveInput {
 public:
  BytesInput(const std::string& bytes, std::size_t position) : bytes_(bytes), position_(position) {}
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
  const std::string& bytes_;
  std::size_t position_;
};

void complainShown(const std::string& message) { complain(displayed(message, displayFor(stderr))); }

// Parses bytes, the DAT shown as shownPath whose name falls back to
// namePath's last component, into a catalogue appended to catalogues.
bool addCatalogue(const std::string& shownPath, const std::string& namePath,
                  const std::string& bytes, Catalogues& catalogues) {
  std::string message;
  std::unique_ptr<Catalogue> catalogue = makeCatalogue(namePath, bytes, message);
  if (!catalogue) {
    complainShown(shownPath + ": " + message);
    return false;
  }
  catalogues.push_back(std::move(catalogue));
  return true;
}

// The DAT members of the pack at path, whose bytes are read and whose first
// count bytes the reader is given; notArchive when the library does not
// take it for a pack after all.
enum class PackResult { loaded, failed, notArchive };

PackResult loadPack(const std::string& path, const std::string& bytes, std::size_t count,
                    Catalogues& catalogues) {
  BytesInput input(bytes, count);
  ArchiveReader reader(path, reinterpret_cast<const unsigned char*>(bytes.data()), count, input);
  bool any = false;
  for (;;) {
    const ArchiveReader::Step step = reader.next();
    const bool wanted = reader.loneStream() || isDatMemberName(reader.memberPath());
    const std::string shown = memberName(path, reader.memberPath());
    switch (step) {
      case ArchiveReader::Step::member: {
        if (!wanted) continue;
        std::string member;
        if (!reader.readRest([&member](const unsigned char* data, std::size_t size) {
              member.append(reinterpret_cast<const char*>(data), size);
            })) {
          complainShown(path + ": cannot read DAT: " + reader.reason());
          return PackResult::failed;
        }
        if (!addCatalogue(shown, reader.memberPath(), member, catalogues)) return PackResult::failed;
        any = true;
        continue;
      }
      case ArchiveReader::Step::memberError:
        if (!wanted) continue;
        complainShown(path + ": cannot read DAT: " + reader.reason());
        return PackResult::failed;
      case ArchiveReader::Step::archiveError:
        complainShown(path + ": cannot read DAT: " + reader.reason());
        return PackResult::failed;
      case ArchiveReader::Step::notArchive:
        return PackResult::notArchive;
      case ArchiveReader::Step::noFiles:
      case ArchiveReader::Step::end:
        if (any) return PackResult::loaded;
        complainShown(path + ": no DAT inside");
        return PackResult::failed;
    }
  }
}

}  // namespace

bool isDatMemberName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), lowerAscii);
  return end == ".dat" || end == ".xml";
}

bool loadCatalogues(const std::vector<std::string>& paths, FileSystem& fileSystem,
                    Catalogues& catalogues) {
  for (const std::string& path : paths) {
    std::string bytes, reason;
    FileIdentity identity;
    if (!fileSystem.readFileWithReason(path, bytes, identity, reason)) {
      complainShown(path + ": cannot read DAT: " + reason);
      return false;
    }
    const std::size_t count = std::min<std::size_t>(bytes.size(), 64);
    if (mayBeArchive(reinterpret_cast<const unsigned char*>(bytes.data()), count)) {
      const PackResult result = loadPack(path, bytes, count, catalogues);
      if (result == PackResult::failed) return false;
      if (result == PackResult::loaded) continue;
    }
    if (!addCatalogue(path, path, bytes, catalogues)) return false;
  }
  return true;
}

}  // namespace romid
