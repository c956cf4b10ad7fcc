#include "app/verification.h"

#include <string>

#include "verify/digest.h"

namespace romid {

InspectionStep verificationStep(const Catalogues& catalogues, Progress& progress,
                                Rebuilder* rebuilder) {
  return [&catalogues, &progress, rebuilder](Item& item, Inspection& inspection) {
    std::unique_ptr<Spool> spool = rebuilder != nullptr ? rebuilder->newSpool() : nullptr;
    // For a zip: the bytes of an item that cannot be read again (a pipe, a
    // member of an archive read from one).
    std::string kept;
    const bool keep = rebuilder != nullptr && rebuilder->keepsUnrereadable() && !item.canBeReadAgain();
    Digester digester;
    std::uint64_t bytes = 0;
    std::string reason;
    if (spool) spool->reserve(item.size());
    const bool read = item.readAll(
        [&](std::span<const unsigned char> block) {
          // The digests are taken of the bytes as the spool keeps them: the
          // very buffers the rebuild writes.
          const unsigned char* held = spool ? spool->add(block.data(), block.size()) : block.data();
          digester.update(held, block.size());
          if (keep && kept.size() <= ZipRebuild::keepBound)
            kept.append(reinterpret_cast<const char*>(block.data()), block.size());
          bytes += block.size();
          progress.addBytes(block.size());
        },
        reason);
    if (!read) {
      inspection.status = InspectionStatus::readError;
      inspection.reason = std::move(reason);
      return;
    }
    inspection.digests = digester.finish();
    // Read to its end, an item whose size could not be taken has one now.
    if (inspection.status == InspectionStatus::ok && !inspection.size)
      inspection.size = static_cast<std::int64_t>(bytes);
    for (const auto& catalogue : catalogues)
      inspection.verdicts.push_back(catalogue->index.lookup(bytes, *inspection.digests));
    if (rebuilder != nullptr) rebuilder->rebuild(inspection, spool.get(), kept);
  };
}

}  // namespace romid
