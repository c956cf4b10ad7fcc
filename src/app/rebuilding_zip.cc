#include "app/rebuilding_zip.h"

#include <atomic>
#include <mutex>
#include <filesystem>
#include <thread>
#include <system_error>

#include "app/rebuilding.h"
#include "archive/archive_items.h"
#include "archive/zip_writer.h"
#include "rebuild/safe_name.h"
#include "verify/digest.h"

namespace romid {

namespace {

// libarchive's readers ask the C library for local times, whose time-zone
// state the C library guards by a lock of its own that the thread checker
// cannot see: the zips' threads read archives one at a time (they deflate
// at once).
std::mutex archiveReads;

bool isRegularFile(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(name, error);
}

// The bytes of one item read whole; false with reason when they cannot be.
bool readItem(Item& item, std::string& bytes, std::string& reason) {
  bytes.clear();
  return item.readAll(
      [&](std::span<const unsigned char> block) {
        bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
      },
      reason);
}

// Reads the source again, whole, into bytes; false with reason when it
// cannot be (it is no longer a regular file, or is not what it was).
bool readAgain(const ZipSource& source, const DatRom& rom, std::string& bytes,
               std::string& reason) {
  // (rom gives the size looked for; the digests are those first read.)
  const std::string again = source.name + " cannot be read again";
  if (source.kept) {
    bytes = *source.kept;
    return true;
  }
  FileItem file;
  if (!isRegularFile(source.name) || !file.open(source.name.c_str())) {
    reason = again;
    return false;
  }
  bool found = false;
  if (!source.member) {
    found = readItem(file, bytes, reason);
  } else {
    // The archive read again; the member's bytes kept when its turn comes.
    const std::lock_guard<std::mutex> hold(archiveReads);
    std::string last;
    const InspectionStep keep = [&](Item& item, Inspection&) {
      const std::optional<std::int64_t> size = item.size();
      std::string ignored;
      if (!found && size && static_cast<std::uint64_t>(*size) == rom.size) readItem(item, last, ignored);
      else last.clear();
    };
    inspectArchive(source.name, file, [&](Inspection&& record) {
      if (!found && record.member == source.member && last.size() == rom.size) {
        bytes.swap(last);
        found = true;
      }
    }, keep);
  }
  Digester digester(DigestSet::crc32AndSha1);
  digester.update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const Digests digests = digester.finish();
  if (found && bytes.size() == rom.size && digests.crc32 == source.digests.crc32 &&
      digests.sha1 == source.digests.sha1)
    return true;
  reason = again;
  return false;
}

// The zip of a game as bytes to write: its members read again as the zip is made.
class ZipBytes final : public ByteSource {
 public:
  explicit ZipBytes(std::vector<ZipMember> members) : members_(std::move(members)) {}
  bool replay(const Chunk& chunk, std::string& reason) override {
    return writeZip(members_, chunk, reason);
  }

 private:
  std::vector<ZipMember> members_;
};

// Whether an existing zip holds exactly the members wanted, in order: names,
// sizes, and the CRC-32 and SHA-1 of each member's bytes.
SameFile sameZip(std::vector<std::pair<std::string, ExpectedFile>> wanted) {
  return [wanted](TargetSystem& system, TargetHandle file) {
    const std::int64_t size = system.sizeOf(file);
    if (size < 0) return false;
    std::size_t next = 0;
    bool same = true;
    std::string reason;
    const std::lock_guard<std::mutex> hold(archiveReads);
    const bool read = readZip(
        [&](std::uint64_t at, unsigned char* b, std::size_t n) { return system.readAt(file, at, b, n); },
        static_cast<std::uint64_t>(size),
        [&](const ZipMemberSeen& seen, const std::function<bool(const ZipChunk&)>& bytes) {
          if (next >= wanted.size() || seen.name != wanted[next].first) return same = false;
          Digester digester(DigestSet::crc32AndSha1);
          std::uint64_t got = 0;
          bytes([&](const unsigned char* b, std::size_t n) {
            digester.update(b, n);
            got += n;
            return true;
          });
          const Digests digests = digester.finish();
          const ExpectedFile& expected = wanted[next++].second;
          same = got == expected.size && digests.crc32 == expected.crc32 && digests.sha1 == expected.sha1;
          return same;
        },
        reason);
    return read && same && next == wanted.size();
  };
}

}  // namespace

ZipRebuild::ZipRebuild(RebuildFolder& folder, const Catalogues& catalogues, bool dryRun)
    : folder_(folder), catalogues_(catalogues), dryRun_(dryRun) {
  for (const auto& catalogue : catalogues) {
    sources_.emplace_back();
    std::vector<std::vector<std::uint32_t>> roms(catalogue->dat.games.size());
    for (std::uint32_t i = 0; i < catalogue->dat.roms.size(); ++i)
      if (canBeHad(catalogue->dat.roms[i])) roms[catalogue->dat.roms[i].game].push_back(i);
    roms_.push_back(std::move(roms));
  }
}

void ZipRebuild::note(const Inspection& inspection) {
  if (!inspection.digests) return;
  // What cannot be read again is kept, in the names' order, while the bound allows.
  std::shared_ptr<const std::string> kept = inspection.keptBytes;
  if (kept && keptSize_ + kept->size() <= keepBound) keptSize_ += kept->size();
  else kept.reset();
  for (std::size_t i = 0; i < inspection.verdicts.size() && i < sources_.size(); ++i)
    for (const std::uint32_t rom : matchedRoms(inspection.verdicts[i])) {
      if (sources_[i].count(rom) != 0) continue;
      ZipSource source{inspection.archive.value_or(inspection.name), inspection.member,
                       *inspection.digests, kept};
      sources_[i].emplace(rom, std::move(source));
    }
}

std::vector<std::vector<ZipGameRecord>> ZipRebuild::run(int threads) {
  // The games to zip, in order; each record has its place before any is made.
  struct Job {
    std::size_t catalogue;
    std::uint32_t game;
    GameAudit audit;
  };
  std::vector<Job> jobs;
  std::vector<std::vector<ZipGameRecord>> records(catalogues_.size());
  for (std::size_t i = 0; i < catalogues_.size(); ++i) {
    const std::vector<GameAudit> games = catalogues_[i]->tally.games();
    for (std::uint32_t game = 0; game < games.size(); ++game)
      if (games[game].state == GameState::complete || games[game].state == GameState::incomplete)
        jobs.push_back({i, game, games[game]});
    records[i].reserve(jobs.size());
  }
  std::vector<ZipGameRecord> made(jobs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k; (k = next++) < jobs.size();) {
      try {
        made[k] = zipGame(jobs[k].catalogue, jobs[k].game, jobs[k].audit);
      } catch (const std::exception& error) {
        made[k].game = jobs[k].game;
        made[k].record.result = RebuildRecord::failed;
        made[k].record.reason = error.what();
      }
    }
  };
  // The zips are deflated on several threads at once; what they hold and
  // the order of the records do not depend on it.
  std::vector<std::thread> workers;
  for (int t = 1; t < threads && static_cast<std::size_t>(t) < jobs.size(); ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  for (std::size_t k = 0; k < jobs.size(); ++k) records[jobs[k].catalogue].push_back(std::move(made[k]));
  return records;
}

ZipGameRecord ZipRebuild::zipGame(std::size_t index, std::uint32_t game, const GameAudit& audit) {
  const Catalogue& catalogue = *catalogues_[index];
  ZipGameRecord zip{game, {}};
  RebuildRecord& record = zip.record;
  // DIR/SYSTEM/GAME.zip, or for a software list DIR/LIST/SHORT.zip.
  std::vector<std::string> folders = gameFolders(catalogue, game);
  const bool list = folders.size() > 1;
  const std::string name = list ? folders.back() : catalogue.dat.games[game];
  if (list) folders.pop_back();
  std::vector<const std::string*> names{&name};
  for (const std::string& folder : folders) names.push_back(&folder);
  for (const std::uint32_t rom : roms_[index][game]) names.push_back(&catalogue.dat.roms[rom].name);
  const std::string* unsafe = firstUnsafe(names);
  if (unsafe != nullptr || name.size() > 251) {
    record.result = RebuildRecord::unsafeName;
    record.reason = shownUnsafeName(unsafe != nullptr ? *unsafe : name);
    return zip;
  }
  record.destination = {std::move(folders), name + ".zip"};
  record.path = shownPath(folder_.root(), record.destination);
  if (audit.state != GameState::complete) {
    record.result = RebuildRecord::incomplete;
    record.reason = std::to_string(audit.have) + " of " + std::to_string(audit.of) + " ROMs";
    return zip;
  }
  record.result = zipComplete(index, game, record.destination, record.reason);
  return zip;
}

// Writes the zip of a complete game: each ROM, in the DAT's order, read
// again from its source as the zip is made.
RebuildRecord::Result ZipRebuild::zipComplete(std::size_t index, std::uint32_t game,
                                              const RebuildPath& destination, std::string& reason) {
  const Catalogue& catalogue = *catalogues_[index];
  std::vector<ZipMember> members;
  std::vector<std::pair<std::string, ExpectedFile>> wanted;
  for (const std::uint32_t entry : roms_[index][game]) {
    const DatRom& rom = catalogue.dat.roms[entry];
    const ZipSource& source = sources_[index].at(entry);
    members.push_back({rom.name, rom.size, [&source, &rom](const ZipChunk& chunk, std::string& why) {
                         std::string bytes;
                         if (!readAgain(source, rom, bytes, why)) return false;
                         chunk(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
                         return true;
                       }});
    wanted.push_back({rom.name, {rom.size, source.digests.crc32, source.digests.sha1}});
  }
  ZipBytes bytes(std::move(members));
  const WriteResult result = folder_.write(destination, std::nullopt, sameZip(wanted), bytes);
  reason = result.reason;
  return recordResult(result.outcome, dryRun_);
}

}  // namespace romid
