/* Builds the inputs the benchmark script measures against.
 *
 *   make_fixtures tree DIR [TOP [SUB [FILES]]]
 *       DIR/tNNN/sNNN/fileN.ngp: TOP top directories (100) each holding SUB
 *       subdirectories (100) of FILES empty files (10): 10,100 directories
 *       and 100,000 files by default.
 *   make_fixtures dumps DIR COUNT LIST
 *       COUNT small ROM dumps (1 KiB, valid headers, every tenth black and
 *       white) in DIR/dNN/, and LIST: their paths, each ended by a zero byte.
 *   make_fixtures rejected DIR COUNT LIST
 *       The same COUNT dumps, each with a non-zero reserved byte, so romid
 *       rejects every one ("is NOT a valid NGP rom").
 *   make_fixtures names LIST COUNT
 *       LIST: COUNT names of files that do not exist ("nd0042/nf0001234.ngp"
 *       and so on), each ended by a zero byte.
 *   make_fixtures entries DIR COUNT
 *       COUNT empty files directly in DIR.
 *
 * Exits 1 with a message on the first failure.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void die(const char* what, const char* path) {
  fprintf(stderr, "make_fixtures: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static void makeDir(const char* path) {
  if (mkdir(path, 0755) != 0 && errno != EEXIST) die("cannot create directory", path);
}

static void writeFile(const char* path, const unsigned char* bytes, size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die("cannot create", path);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n <= 0) die("cannot write", path);
    done += (size_t)n;
  }
  if (close(fd) != 0) die("cannot close", path);
}

static long number(const char* text, long fallback) {
  if (text == NULL) return fallback;
  char* end;
  long value = strtol(text, &end, 10);
  if (*end != '\0' || value < 0) {
    fprintf(stderr, "make_fixtures: not a count: %s\n", text);
    exit(1);
  }
  return value;
}

static int makeTree(const char* root, long top, long sub, long files) {
  char path[4096];
  makeDir(root);
  for (long t = 0; t < top; ++t) {
    snprintf(path, sizeof path, "%s/t%03ld", root, t);
    makeDir(path);
    for (long s = 0; s < sub; ++s) {
      snprintf(path, sizeof path, "%s/t%03ld/s%03ld", root, t, s);
      makeDir(path);
      for (long f = 0; f < files; ++f) {
        snprintf(path, sizeof path, "%s/t%03ld/s%03ld/file%ld.ngp", root, t, s, f);
        writeFile(path, NULL, 0);
      }
    }
  }
  return 0;
}

static int makeDumps(const char* root, long count, const char* listPath, int rejected) {
  FILE* list = fopen(listPath, "wb");
  if (list == NULL) die("cannot create", listPath);
  makeDir(root);
  unsigned char rom[1024];
  char path[4096];
  for (long i = 0; i < count; ++i) {
    if (i % 1000 == 0) {
      snprintf(path, sizeof path, "%s/d%02ld", root, i / 1000);
      makeDir(path);
    }
    memset(rom, 0, sizeof rom);
    memcpy(rom, "benchmark dump, not a game..", 28);
    rom[28] = 0x10; rom[29] = 0x00; rom[30] = 0x20; rom[31] = 0x00;  /* start 0x200010 */
    rom[32] = (unsigned char)(i & 0xFF);
    rom[33] = (unsigned char)((i >> 8) & 0xFF);
    rom[34] = (unsigned char)(i % 3);
    rom[35] = i % 10 == 9 ? 0x00 : 0x10;
    char title[32];
    snprintf(title, sizeof title, "GAME%06ld", i % 1000000);
    memcpy(rom + 36, title, strlen(title) < 12 ? strlen(title) : 12);
    if (rejected) rom[48] = 1;
    snprintf(path, sizeof path, "%s/d%02ld/game%06ld.ngp", root, i / 1000, i);
    writeFile(path, rom, sizeof rom);
    fputs(path, list);
    fputc('\0', list);
  }
  if (fclose(list) != 0) die("cannot write", listPath);
  return 0;
}

static int makeNames(const char* listPath, long count) {
  FILE* list = fopen(listPath, "wb");
  if (list == NULL) die("cannot create", listPath);
  for (long i = 0; i < count; ++i) fprintf(list, "nd%04ld/nf%07ld.ngp%c", i % 1000, i, '\0');
  if (fclose(list) != 0) die("cannot write", listPath);
  return 0;
}

static int makeEntries(const char* root, long count) {
  char path[4096];
  makeDir(root);
  for (long i = 0; i < count; ++i) {
    snprintf(path, sizeof path, "%s/entry%07ld.ngp", root, i);
    writeFile(path, NULL, 0);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "tree") == 0)
    return makeTree(argv[2], number(argc > 3 ? argv[3] : NULL, 100),
                    number(argc > 4 ? argv[4] : NULL, 100), number(argc > 5 ? argv[5] : NULL, 10));
  if (argc == 5 && strcmp(argv[1], "dumps") == 0)
    return makeDumps(argv[2], number(argv[3], 0), argv[4], 0);
  if (argc == 5 && strcmp(argv[1], "rejected") == 0)
    return makeDumps(argv[2], number(argv[3], 0), argv[4], 1);
  if (argc == 4 && strcmp(argv[1], "names") == 0) return makeNames(argv[2], number(argv[3], 0));
  if (argc == 4 && strcmp(argv[1], "entries") == 0) return makeEntries(argv[2], number(argv[3], 0));
  fputs("usage: make_fixtures tree DIR [TOP [SUB [FILES]]] | dumps DIR COUNT LIST |"
        " rejected DIR COUNT LIST | names LIST COUNT | entries DIR COUNT\n",
        stderr);
  return 2;
}
