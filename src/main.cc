#include "inspect/driver.h"

int main(int argc, char** argv) { return romid::inspectFiles(argc, argv); }
