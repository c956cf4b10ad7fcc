/* The floor for the whole job: reads a zero-separated list of file names and,
 * for each, opens it, reads its first 64 bytes, seeks to its end and closes
 * it, then prints one buffered line with the name, the title, the catalogue
 * number and the size in megabits (or one complaint on the error stream).
 *
 *   header_baseline LIST
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read_list.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: header_baseline LIST\n", stderr);
    return 2;
  }
  ssize_t got = 0;
  char* list = readList(argv[1], &got);
  if (list == NULL) return 1;
  for (char* name = list; name < list + got; name += strlen(name) + 1) {
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
      fprintf(stderr, "header_baseline: unable to open input file: %s\n\n", name);
      continue;
    }
    unsigned char header[64];
    ssize_t n = read(fd, header, sizeof header);
    off_t size = lseek(fd, 0, SEEK_END);
    close(fd);
    if (n != (ssize_t)sizeof header) {
      fprintf(stderr, "header_baseline: error reading NGP header in file: %s\n", name);
      continue;
    }
    char title[13];
    memcpy(title, header + 36, 12);
    title[12] = '\0';
    printf("header_baseline: %s: \"%s\" (#%d) %s %d Mbit, Ver %d\n", name, title,
           header[32] | header[33] << 8, header[35] == 0x10 ? "Colour" : "Black/White",
           (int)(size / 131072), header[34]);
  }
  free(list);
  return 0;
}
