/* The list of names the C baselines read: a file of zero-terminated names,
 * read whole in one call. */
#ifndef ROMID_BENCH_READ_LIST_H
#define ROMID_BENCH_READ_LIST_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

/* The list's bytes with a zero byte after them, their count in *length;
 * NULL, after a message on the error stream, when the file cannot be read. */
static char* readList(const char* path, ssize_t* length) {
  int listFd = open(path, O_RDONLY);
  struct stat info;
  if (listFd < 0 || fstat(listFd, &info) != 0) {
    perror(path);
    return NULL;
  }
  char* list = malloc((size_t)info.st_size + 1);
  ssize_t got = list != NULL ? read(listFd, list, (size_t)info.st_size) : -1;
  close(listFd);
  if (list == NULL) {
    perror(path);
    return NULL;
  }
  if (got < 0) got = 0;
  list[got] = '\0';
  *length = got;
  return list;
}

#endif
