/* The header reads through io_uring: reads a zero-separated list of file
 * names and, DEPTH names at a time, submits for each an openat into a slot of
 * a registered file table, a 64-byte read from that slot and the slot's close
 * (linked, so they run in order) plus a statx by name for the size, then
 * waits for the batch and prints its lines or complaints in the list's order,
 * as header_baseline does. One thread makes every system call; with "async"
 * every request is handed to the kernel's own workers at once instead of
 * first being tried inline.
 *
 *   uring_headers DEPTH LIST [async]
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <liburing.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read_list.h"

struct request {
  const char* name;
  int openResult;
  int readResult;
  int statResult;
  unsigned char header[64];
  struct statx size;
};

enum { opOpen, opRead, opClose, opStat };

static void* tag(size_t index, int op) { return (void*)(uintptr_t)(index * 4 + (size_t)op); }

int main(int argc, char** argv) {
  long depth = argc >= 3 ? strtol(argv[1], NULL, 10) : 0;
  int async = argc == 4 && strcmp(argv[3], "async") == 0;
  if (depth < 1 || depth > 4096 || argc > 4) {
    fputs("usage: uring_headers DEPTH LIST [async]\n", stderr);
    return 2;
  }
  ssize_t got = 0;
  char* list = readList(argv[2], &got);
  if (list == NULL) return 1;

  struct io_uring ring;
  int failed = io_uring_queue_init((unsigned)depth * 4, &ring, 0);
  if (failed < 0) {
    fprintf(stderr, "uring_headers: io_uring_queue_init: %s\n", strerror(-failed));
    return 1;
  }
  failed = io_uring_register_files_sparse(&ring, (unsigned)depth);
  if (failed < 0) {
    fprintf(stderr, "uring_headers: io_uring_register_files_sparse: %s\n", strerror(-failed));
    return 1;
  }
  struct request* batch = calloc((size_t)depth, sizeof *batch);
  unsigned flags = async ? IOSQE_ASYNC : 0;

  char* name = list;
  while (name < list + got) {
    size_t count = 0;
    for (; count < (size_t)depth && name < list + got; ++count, name += strlen(name) + 1) {
      struct request* r = &batch[count];
      r->name = name;
      struct io_uring_sqe* sqe = io_uring_get_sqe(&ring);
      io_uring_prep_openat_direct(sqe, AT_FDCWD, name, O_RDONLY, 0, (unsigned)count);
      io_uring_sqe_set_data(sqe, tag(count, opOpen));
      sqe->flags |= IOSQE_IO_LINK | flags;
      sqe = io_uring_get_sqe(&ring);
      io_uring_prep_read(sqe, (int)count, r->header, sizeof r->header, 0);
      io_uring_sqe_set_data(sqe, tag(count, opRead));
      sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_LINK | flags;
      sqe = io_uring_get_sqe(&ring);
      io_uring_prep_close_direct(sqe, (unsigned)count);
      io_uring_sqe_set_data(sqe, tag(count, opClose));
      sqe->flags |= flags;
      sqe = io_uring_get_sqe(&ring);
      io_uring_prep_statx(sqe, AT_FDCWD, name, 0, STATX_SIZE, &r->size);
      io_uring_sqe_set_data(sqe, tag(count, opStat));
      sqe->flags |= flags;
    }
    io_uring_submit_and_wait(&ring, (unsigned)count * 4);
    for (size_t seen = 0; seen < count * 4; ++seen) {
      struct io_uring_cqe* cqe;
      if (io_uring_wait_cqe(&ring, &cqe) < 0) return 1;
      uintptr_t data = (uintptr_t)io_uring_cqe_get_data(cqe);
      struct request* r = &batch[data / 4];
      switch (data % 4) {
        case opOpen: r->openResult = cqe->res; break;
        case opRead: r->readResult = cqe->res; break;
        case opStat: r->statResult = cqe->res; break;
        default: break;
      }
      io_uring_cqe_seen(&ring, cqe);
    }
    for (size_t i = 0; i < count; ++i) {
      const struct request* r = &batch[i];
      if (r->openResult < 0) {
        fprintf(stderr, "header_baseline: unable to open input file: %s\n\n", r->name);
        continue;
      }
      if (r->readResult != (int)sizeof r->header) {
        fprintf(stderr, "header_baseline: error reading NGP header in file: %s\n", r->name);
        continue;
      }
      char title[13];
      memcpy(title, r->header + 36, 12);
      title[12] = '\0';
      long long size = r->statResult < 0 ? -1 : (long long)r->size.stx_size;
      printf("header_baseline: %s: \"%s\" (#%d) %s %d Mbit, Ver %d\n", r->name, title,
             r->header[32] | r->header[33] << 8,
             r->header[35] == 0x10 ? "Colour" : "Black/White", (int)(size / 131072), r->header[34]);
    }
  }
  io_uring_queue_exit(&ring);
  free(batch);
  free(list);
  return 0;
}
