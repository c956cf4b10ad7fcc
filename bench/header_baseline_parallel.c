/* The sequential reader's work split over threads: reads a zero-separated
 * list of file names, cuts it into THREADS slices of about the same number of
 * names and gives each slice to a thread of its own. Each thread does for its
 * names what header_baseline does (open, read the first 64 bytes, seek to the
 * end, close, one line or one complaint) and writes its lines from a 4 KiB
 * buffer of its own, so the lines of different slices interleave: the output
 * order is not kept.
 *
 *   header_baseline_parallel THREADS LIST
 */
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read_list.h"

struct slice {
  char** names;
  size_t count;
};

struct sink {
  int fd;
  size_t used;
  char bytes[4096];
};

static void flush(struct sink* out) {
  size_t done = 0;
  while (done < out->used) {
    ssize_t n = write(out->fd, out->bytes + done, out->used - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  out->used = 0;
}

static void put(struct sink* out, const char* line, size_t length) {
  if (out->used + length > sizeof out->bytes) flush(out);
  memcpy(out->bytes + out->used, line, length);
  out->used += length;
}

static void* readSlice(void* argument) {
  const struct slice* work = argument;
  struct sink out = {.fd = 1};
  char line[4200];
  for (size_t i = 0; i < work->count; ++i) {
    const char* name = work->names[i];
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
      int n = snprintf(line, sizeof line, "header_baseline: unable to open input file: %s\n\n", name);
      if (write(2, line, (size_t)n) < 0) {
      }
      continue;
    }
    unsigned char header[64];
    ssize_t got = read(fd, header, sizeof header);
    off_t size = lseek(fd, 0, SEEK_END);
    close(fd);
    if (got != (ssize_t)sizeof header) {
      int n = snprintf(line, sizeof line, "header_baseline: error reading NGP header in file: %s\n", name);
      if (write(2, line, (size_t)n) < 0) {
      }
      continue;
    }
    char title[13];
    memcpy(title, header + 36, 12);
    title[12] = '\0';
    int n = snprintf(line, sizeof line, "header_baseline: %s: \"%s\" (#%d) %s %d Mbit, Ver %d\n", name,
                     title, header[32] | header[33] << 8,
                     header[35] == 0x10 ? "Colour" : "Black/White", (int)(size / 131072), header[34]);
    if (n > 0) put(&out, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  }
  flush(&out);
  return NULL;
}

int main(int argc, char** argv) {
  long threads = argc == 3 ? strtol(argv[1], NULL, 10) : 0;
  if (threads < 1 || threads > 1024) {
    fputs("usage: header_baseline_parallel THREADS LIST\n", stderr);
    return 2;
  }
  ssize_t got = 0;
  char* list = readList(argv[2], &got);
  if (list == NULL) return 1;
  size_t count = 0;
  for (char* name = list; name < list + got; name += strlen(name) + 1) ++count;
  char** names = malloc((count + 1) * sizeof *names);
  count = 0;
  for (char* name = list; name < list + got; name += strlen(name) + 1) names[count++] = name;

  pthread_t* ids = malloc((size_t)threads * sizeof *ids);
  struct slice* slices = malloc((size_t)threads * sizeof *slices);
  size_t at = 0;
  for (long t = 0; t < threads; ++t) {
    size_t share = count / (size_t)threads + ((size_t)t < count % (size_t)threads);
    slices[t] = (struct slice){names + at, share};
    at += share;
    if (pthread_create(&ids[t], NULL, readSlice, &slices[t]) != 0) {
      perror("pthread_create");
      return 1;
    }
  }
  for (long t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
  free(slices);
  free(ids);
  free(names);
  free(list);
  return 0;
}
