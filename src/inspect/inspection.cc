/*
 * Makes the Inspection record of an item: the header is read from the item's start and judged,
 * then the caller's step, if given, may add to the record. A name with no item to inspect gets its
 * record from unopenable.
 */
#include "inspect/inspection.h"

#include <utility>

#include "inspect/summary.h"

namespace romid {

namespace {

void inspectHeader(Item& item, Inspection& inspection) {
  const std::span<const unsigned char> start = item.start();
  const HeaderStatus status = readHeader(inspection.header, start.data(), start.size());
  // A header cut short is not judged, as its later fields may never have been filled.
  if (status != 0) {
    inspection.status = InspectionStatus::shortHeader;
    inspection.headerError = status;
    return;
  }
  switch (judgeHeader(inspection.header)) {
    case HeaderVerdict::accepted:
      inspection.status = InspectionStatus::ok;
      // Only an accepted header's line shows the size.
      inspection.size = item.size();
      break;
    case HeaderVerdict::notRom: inspection.status = InspectionStatus::notRom; break;
    case HeaderVerdict::badType: inspection.status = InspectionStatus::badType; break;
  }
}

}  // namespace

Inspection inspectItem(Item& item, const InspectionStep& step) {
  Inspection inspection;
  inspectHeader(item, inspection);
  // Runs last because the step gets the record itself and may overwrite the status set above.
  if (step) step(item, inspection);
  return inspection;
}

Inspection unopenable(std::string name) {
  Inspection inspection;
  inspection.name = std::move(name);
  inspection.status = InspectionStatus::unopenable;
  return inspection;
}

}  // namespace romid
