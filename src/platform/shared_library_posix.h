#pragma once
// A shared library opened by its soname and never closed, so the functions
// looked up in it stay valid for the life of the process; for libraries
// loaded only when first needed. POSIX only.

#include <dlfcn.h>

#include <string>

namespace romid {

class SharedLibrary {
 public:
  // Opens soname (which must outlive the object); when it cannot, reason()
  // says why.
  explicit SharedLibrary(const char* soname)
      : soname_(soname), handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      const char* error = ::dlerror();
      reason_ = error != nullptr ? error : std::string("cannot load ") + soname;
    }
  }

  // Sets function to the library's function called name. After a failure
  // (the library did not open, or a function was missing) it is set to
  // nullptr and reason() stays the first failure's.
  template <typename Function>
  void find(const char* name, Function& function) {
    function = nullptr;
    if (!reason_.empty()) return;
    function = reinterpret_cast<Function>(::dlsym(handle_, name));
    if (function == nullptr) reason_ = std::string(soname_) + ": no " + name;
  }

  // Empty while the library is open and every function looked up was there.
  const std::string& reason() const { return reason_; }

 private:
  const char* soname_;
  void* handle_;
  std::string reason_;
};

}  // namespace romid
