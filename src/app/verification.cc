#include "app/verification.h"

#include <string>

#include "verify/digest.h"

namespace romid {

InspectionStep verificationStep(const Catalogues& catalogues, Progress& progress) {
  return [&catalogues, &progress](Item& item, Inspection& inspection) {
    Digester digester;
    std::uint64_t bytes = 0;
    std::string reason;
    const bool read = item.readAll(
        [&](std::span<const unsigned char> block) {
          digester.update(block.data(), block.size());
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
  };
}

}  // namespace romid
