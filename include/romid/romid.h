// The romid core in one include. Each header named here states its own
// contracts; include a single one, as <romid/cmdline/pattern.h> and so on,
// to take only what it declares.
#pragma once

#include "romid/version.h"          // ROMID_VERSION: the version of this core

#include "inspect/rom_header.h"     // RomHeader, readHeader: the 64-byte header and its reader
#include "inspect/summary.h"        // isValidRom, describeHeader: the verdict and summary line
#include "cmdline/pattern.h"        // matchPattern: one name against one wildcard pattern
#include "cmdline/arguments.h"      // gatherArguments: command line and response files to arguments
#include "platform/environment.h"   // Environment: variable lookup, passed in
#include "platform/file_system.h"   // FileSystem: the disk services, passed in
