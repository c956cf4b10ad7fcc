#include "archive/archive_items.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/file_input.h"
#include "inspect/rom_header.h"
#include "inspect/summary.h"

namespace romid {

namespace {

// The current member of a reader as an item: its start read up front.
class MemberItem final : public Item {
 public:
  // again: whether the archive can be read again.
  MemberItem(ArchiveReader& reader, bool again) : reader_(reader), again_(again) {
    readable_ = reader.readStart(start_, sizeof start_, got_);
  }

  bool readable() const { return readable_; }

  std::span<const unsigned char> start() const override { return {start_, got_}; }

  bool canBeReadAgain() override { return again_; }

  std::optional<std::int64_t> size() override {
    if (reader_.memberSize() < 0) return std::nullopt;
    return reader_.memberSize();
  }

  bool readAll(const Consumer& consume, std::string& reason) override {
    if (got_ > 0) consume(start());
    const bool complete = reader_.readRest(
        [&](const unsigned char* bytes, std::size_t count) { consume({bytes, count}); });
    if (!complete) reason = reader_.reason();
    return complete;
  }

 private:
  ArchiveReader& reader_;
  unsigned char start_[headerSize];
  std::size_t got_ = 0;
  bool readable_ = false;
  bool again_;
};

Inspection complaint(std::string name, InspectionStatus status, std::string reason) {
  Inspection inspection;
  inspection.name = std::move(name);
  inspection.status = status;
  inspection.reason = std::move(reason);
  return inspection;
}

// The record of a member: named ARCHIVE/MEMBER, both parts kept.
Inspection memberRecord(const std::string& archive, const std::string& member,
                        Inspection&& inspection) {
  inspection.name = memberName(archive, member);
  inspection.archive = archive;
  inspection.member = member;
  return std::move(inspection);
}

// An ISO 9660 image begins with 32 KiB of zero bytes, its signature after
// them: its start alone does not tell it from a file of zero bytes.
constexpr std::size_t isoSignatureAt = 32769;
constexpr std::string_view isoSignature = "CD001";

bool mayBeIsoImage(std::span<const unsigned char> start) {
  return start.size() == headerSize &&
         std::all_of(start.begin(), start.end(), [](unsigned char b) { return b == 0; });
}

// Reads input on to the signature's end, into head (which holds the start):
// whether it is there.
bool isoImage(ArchiveInput& input, std::vector<unsigned char>& head) {
  const std::size_t wanted = isoSignatureAt + isoSignature.size();
  std::size_t got = head.size();
  head.resize(wanted);
  while (got < wanted) {
    const std::int64_t n = input.read(head.data() + got, wanted - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return got == wanted &&
         std::equal(isoSignature.begin(), isoSignature.end(), head.begin() + isoSignatureAt);
}

}  // namespace

bool inspectArchive(const std::string& name, FileItem& file, const InspectionSink& emit,
                    const InspectionStep& step) {
  const std::span<const unsigned char> start = file.start();
  const bool signature = mayBeArchive(start.data(), start.size());
  if (!signature && !mayBeIsoImage(start)) return false;
  // A dump's header wins, whatever its first bytes.
  RomHeader header{};
  if (readHeader(header, start.data(), start.size()) == 0 &&
      judgeHeader(header) == HeaderVerdict::accepted)
    return false;
  FileItemInput input(file);
  // A pipe's members cannot be read again.
  const bool again = file.seeksPastStart();
  std::vector<unsigned char> head(start.begin(), start.end());
  if (!signature && !isoImage(input, head)) return false;
  ArchiveReader reader(name, head.data(), head.size(), input);
  for (bool first = true;; first = false) {
    const ArchiveReader::Step next = reader.next();
    // An archive after all: what was read of a pipe is its own.
    if (first && next != ArchiveReader::Step::notArchive) file.keepNoMore();
    switch (next) {
      case ArchiveReader::Step::notArchive:
        return false;
      case ArchiveReader::Step::end:
        return true;
      case ArchiveReader::Step::archiveError:
        emit(complaint(name, InspectionStatus::archiveError, reader.reason()));
        break;
      case ArchiveReader::Step::noFiles:
        emit(complaint(name, InspectionStatus::emptyArchive, "archive holds no files"));
        break;
      case ArchiveReader::Step::memberError:
        emit(memberRecord(name, reader.memberPath(),
                          complaint("", InspectionStatus::memberError, reader.reason())));
        break;
      case ArchiveReader::Step::member: {
        MemberItem item(reader, again);
        emit(memberRecord(name, reader.memberPath(),
                          item.readable()
                              ? inspectItem(item, step)
                              : complaint("", InspectionStatus::memberError, reader.reason())));
        break;
      }
    }
  }
}

}  // namespace romid
