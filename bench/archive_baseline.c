/* The floor for reading dumps inside archives, with libarchive straight:
 *
 *   archive_baseline make DIR COUNT LIST
 *       COUNT zips DIR/NNNNN.zip, each holding one deflated 1 KiB dump with
 *       a valid header, and LIST, their names separated by zero bytes.
 *   archive_baseline read LIST
 *       For each zip of LIST: a libarchive reader with every format and
 *       filter, opened on the file, its first member's header and first 64
 *       bytes read, then one buffered line ARCHIVE/MEMBER with the title,
 *       the catalogue number and the size in megabits (or a complaint on the
 *       error stream).
 */
#include <archive.h>
#include <archive_entry.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "read_list.h"

static int make(const char* dir, long count, const char* listPath) {
  unsigned char dump[1024] = {0};
  dump[28] = 0x00, dump[29] = 0x00, dump[30] = 0x20; /* start address 0x200000 */
  dump[35] = 0x10;
  memcpy(dump + 36, "ZIPPED", 6);
  mkdir(dir, 0755);
  FILE* list = fopen(listPath, "wb");
  if (list == NULL) return perror(listPath), 1;
  for (long i = 0; i < count; ++i) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%05ld.zip", dir, i);
    dump[32] = (unsigned char)i, dump[33] = (unsigned char)(i >> 8);
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, path) != ARCHIVE_OK)
      return fprintf(stderr, "%s: %s\n", path, archive_error_string(a)), 1;
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "game.ngp");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, sizeof dump);
    archive_write_header(a, entry);
    archive_write_data(a, dump, sizeof dump);
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    fwrite(path, 1, strlen(path) + 1, list);
  }
  return fclose(list) != 0;
}

static int readAll(const char* listPath) {
  ssize_t got = 0;
  char* list = readList(listPath, &got);
  if (list == NULL) return 1;
  for (char* name = list; name < list + got; name += strlen(name) + 1) {
    struct archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    struct archive_entry* entry;
    unsigned char header[64];
    if (archive_read_open_filename(a, name, 10240) != ARCHIVE_OK ||
        archive_read_next_header(a, &entry) != ARCHIVE_OK ||
        archive_read_data(a, header, sizeof header) != (la_ssize_t)sizeof header) {
      fprintf(stderr, "archive_baseline: %s: cannot read archive: %s\n", name, archive_error_string(a));
      archive_read_free(a);
      continue;
    }
    char title[13];
    memcpy(title, header + 36, 12);
    title[12] = '\0';
    printf("archive_baseline: %s/%s: \"%s\" (#%d) %s %d Mbit, Ver %d\n", name,
           archive_entry_pathname(entry), title, header[32] | header[33] << 8,
           header[35] == 0x10 ? "Colour" : "Black/White",
           (int)(archive_entry_size(entry) / 131072), header[34]);
    archive_read_free(a);
  }
  free(list);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "make") == 0) return make(argv[2], atol(argv[3]), argv[4]);
  if (argc == 3 && strcmp(argv[1], "read") == 0) return readAll(argv[2]);
  fputs("usage: archive_baseline make DIR COUNT LIST | read LIST\n", stderr);
  return 2;
}
