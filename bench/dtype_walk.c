/* The floor for a directory walk: visits every entry below DIR, trusting
 * d_type and never calling stat, and counts the names that end in SUFFIX.
 * Each directory costs one openat, getdents64 until it is exhausted, and
 * one close.
 *
 *   dtype_walk DIR SUFFIX
 *
 * Prints the count; directories that cannot be opened are skipped.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static const char* suffix;
static size_t suffixLength;
static long matches;

static void walk(int parent, const char* name) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[32768];
  ssize_t got;
  while ((got = getdents64(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const struct dirent64* entry = (const struct dirent64*)(buffer + at);
      at += entry->d_reclen;
      const char* n = entry->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      size_t length = strlen(n);
      if (length >= suffixLength && memcmp(n + length - suffixLength, suffix, suffixLength) == 0)
        ++matches;
      if (entry->d_type == DT_DIR) walk(fd, n);
    }
  }
  close(fd);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: dtype_walk DIR SUFFIX\n", stderr);
    return 2;
  }
  suffix = argv[2];
  suffixLength = strlen(suffix);
  walk(AT_FDCWD, argv[1]);
  printf("%ld\n", matches);
  return 0;
}
