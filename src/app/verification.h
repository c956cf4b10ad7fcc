#pragma once
// The verification step of an item's inspection (--hash, --dat): the item
// read to its end once, its four digests taken in that one pass, then looked
// up in each DAT.

#include "app/progress.h"
#include "app/rebuilding.h"
#include "inspect/inspection.h"
#include "verify/catalogue.h"

namespace romid {

// The step: reads the whole item (whatever its header said) into one
// Digester, telling progress of every block, then sets the record's digests
// and one verdict per catalogue, in order, by the bytes read (a pipe's
// unknown size does not stop the lookup); an accepted item whose size could
// not be taken before (a pipe, a gzip stream) gets the bytes read as its
// size. A read that fails makes the record
// a readError with the system's reason, no digests and no verdicts. The
// catalogues and progress must outlive the step; lookups only read them, so
// the step is safe on many threads. With rebuilder, the bytes read are also
// spooled and each match written into the rebuild folder (app/rebuilding.h).
InspectionStep verificationStep(const Catalogues& catalogues, Progress& progress,
                                Rebuilder* rebuilder = nullptr);

}  // namespace romid
