#include "platform/environment_win32.h"

#include <windows.h>

namespace romid {

std::optional<std::string> Win32Environment::lookup(const std::string& name) const {
  std::string value(256, '\0');
  for (;;) {
    // A variable set to "" and one not set both give 0; only the error
    // tells them apart.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableA(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small a buffer: the length asked for counts the terminator.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    value.resize(length);
    return value;
  }
}

}  // namespace romid
