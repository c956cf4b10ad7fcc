#pragma once
// The time zone named once for the process. romid shows no times, but the
// archive library converts each zip member's stored time with mktime, and
// the C library, while TZ is unset, checks its default zone file again on
// every such call: a stat under a lock the whole process shares, two per
// member, which threads reading archives at once queue on. Naming that same
// file in TZ (when TZ is unset) keeps the zone and drops the checks. To be
// called first thing in main, before any thread starts. POSIX only.

#include <stdlib.h>

namespace romid {

inline void nameDefaultTimeZone() {
  if (::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace romid
