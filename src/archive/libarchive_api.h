#pragma once
// The libarchive functions the archive reader and the zip writer call,
// reached through one table. Where the build names the shared library (ROMID_LIBARCHIVE_SONAME,
// the POSIX build), it is loaded the first time an archive is opened, so a
// run that meets no archive never loads it (nor the libraries it pulls in)
// and starts as fast as without it. Otherwise (the Windows build's static
// library, the fuzz build) the table holds the linked functions.
//
// Only the declarations of <archive.h> and <archive_entry.h> are used here;
// nothing outside src/archive/ sees them.

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace romid {

#define ROMID_LIBARCHIVE_FUNCTIONS(X) \
  X(archive_bzlib_version) \
  X(archive_entry_filetype) \
  X(archive_entry_free) \
  X(archive_entry_hardlink) \
  X(archive_entry_is_data_encrypted) \
  X(archive_entry_nlink) \
  X(archive_entry_new) \
  X(archive_entry_pathname) \
  X(archive_entry_pathname_utf8) \
  X(archive_entry_set_filetype) \
  X(archive_entry_set_gid) \
  X(archive_entry_set_pathname) \
  X(archive_entry_set_perm) \
  X(archive_entry_set_size) \
  X(archive_entry_set_uid) \
  X(archive_entry_size) \
  X(archive_entry_size_is_set) \
  X(archive_error_string) \
  X(archive_filter_bytes) \
  X(archive_filter_count) \
  X(archive_format) \
  X(archive_liblz4_version) \
  X(archive_liblzma_version) \
  X(archive_libzstd_version) \
  X(archive_read_data) \
  X(archive_read_data_block) \
  X(archive_read_free) \
  X(archive_read_new) \
  X(archive_read_next_header) \
  X(archive_read_open1) \
  X(archive_read_set_callback_data) \
  X(archive_read_set_read_callback) \
  X(archive_read_set_seek_callback) \
  X(archive_read_set_skip_callback) \
  X(archive_read_support_filter_bzip2) \
  X(archive_read_support_filter_compress) \
  X(archive_read_support_filter_gzip) \
  X(archive_read_support_filter_lz4) \
  X(archive_read_support_filter_lzip) \
  X(archive_read_support_filter_lzma) \
  X(archive_read_support_filter_xz) \
  X(archive_read_support_filter_zstd) \
  X(archive_read_support_format_7zip) \
  X(archive_read_support_format_ar) \
  X(archive_read_support_format_cab) \
  X(archive_read_support_format_cpio) \
  X(archive_read_support_format_iso9660) \
  X(archive_read_support_format_lha) \
  X(archive_read_support_format_rar) \
  X(archive_read_support_format_rar5) \
  X(archive_read_support_format_raw) \
  X(archive_read_support_format_tar) \
  X(archive_read_support_format_xar) \
  X(archive_read_support_format_zip) \
  X(archive_set_error) \
  X(archive_version_number) \
  X(archive_write_close) \
  X(archive_write_data) \
  X(archive_write_finish_entry) \
  X(archive_write_free) \
  X(archive_write_header) \
  X(archive_write_new) \
  X(archive_write_open2) \
  X(archive_write_set_bytes_in_last_block) \
  X(archive_write_set_bytes_per_block) \
  X(archive_write_set_format_option) \
  X(archive_write_set_format_zip) \
  X(archive_zlib_version)

struct LibArchive {
#define ROMID_LIBARCHIVE_MEMBER(name) decltype(&::name) name;
  ROMID_LIBARCHIVE_FUNCTIONS(ROMID_LIBARCHIVE_MEMBER)
#undef ROMID_LIBARCHIVE_MEMBER
};

// The table, loaded once for the whole process (safe from any thread); null
// with reason (the loader's message) when the library cannot be loaded,
// which "romid: cannot load the archive library: REASON" then says once on
// the error stream as the process ends.
const LibArchive* libArchive(std::string& reason);

}  // namespace romid
