// romid's one use of the C maths library is pugixml's XPath, which romid
// never evaluates: fmod is the only symbol the program would import from it.
// Loading that library costs every start about 0.1 ms (its function
// resolvers run as it is loaded), so fmod is defined here, in the program,
// and binds the library's own the first time it is called. Linked only with
// the static pugixml, where nothing else loads the library at start-up.

#include <dlfcn.h>
#include <gnu/lib-names.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Fmod = double (*)(double, double);

Fmod loadFmod() {
  void* library = dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
  void* symbol = library != nullptr ? dlsym(library, "fmod") : nullptr;
  if (symbol == nullptr) {
    std::fputs("romid: cannot load " LIBM_SO "\n", stderr);
    std::abort();
  }
  return reinterpret_cast<Fmod>(symbol);
}

}  // namespace

extern "C" double fmod(double x, double y) {
  static const Fmod libraryFmod = loadFmod();
  return libraryFmod(x, y);
}
