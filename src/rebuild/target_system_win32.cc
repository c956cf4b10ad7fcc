// Windows has no call that opens a name relative to a folder's handle, so
// each folder romid opens is held open by its path, with deletion and
// renaming shared out, so that nothing can put a link in its place while it
// is held; every name below it is checked to be no reparse point (a link, a
// junction) as it is opened. Names are handed to the system in the process's
// code page, as romid opens its inputs (the A calls).
#include <windows.h>

#include <bcrypt.h>

#include <mutex>
#include <vector>

#include "rebuild/target_system.h"

namespace romid {

namespace {

constexpr const char* temporaryPrefix = ".romid-tmp-";

std::string messageOf(DWORD error) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so it has to be given back with LocalFree. IGNORE_INSERTS is needed because no
  // arguments are passed for placeholders in the message.
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // An error the system has no text for is shown by its number, as in "error 1234".
  std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied", which fits inside a longer line.
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == '.' || message.back() == ' '))
    message.pop_back();
  return message;
}

// Windows tells a missing last name from a missing folder on the way; both count as missing here,
// which is what lets openFolder go on to create.
TargetStatus fromError(DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return {TargetStatus::missing, messageOf(error)};
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
    return {TargetStatus::exists, messageOf(error)};
  return {TargetStatus::failed, messageOf(error)};
}

TargetStatus lastError() { return fromError(::GetLastError()); }

std::string randomPart() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[12] = {};
  ::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  std::string part;
  // Byte 75 gives 75 % 36 = 3, the letter d.
  for (unsigned char byte : random) part += letters[byte % 36];
  return part;
}

// One slot of the table behind the handles. INVALID_HANDLE_VALUE marks a free slot, so a
// default-made entry is free.
struct Opened {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // For a file, the path it was opened by; a later rename does not update it.
  std::string path;  // for a folder: its path, ending in a separator
};

// A TargetHandle's value is an index into table_, where the system handle lies beside the path
// that names are appended to. Every successful open ends in keep, and close frees the slot again.
// The mutex guards the table alone and is not held during reads, writes or opens.
class WindowsTargetSystem final : public TargetSystem {
 public:
  TargetStatus openRoot(const std::string& path, bool create, TargetHandle& folder) override;
  TargetStatus openFolder(TargetHandle parent, const std::string& name, bool create,
                          TargetHandle& folder) override;
  TargetStatus createTemporary(TargetHandle folder, std::string& name,
                               TargetHandle& file) override;
  TargetStatus openFile(TargetHandle folder, const std::string& name,
                        TargetHandle& file) override;
  TargetStatus write(TargetHandle file, const unsigned char* bytes, std::size_t size) override;
  std::int64_t readAt(TargetHandle file, std::uint64_t offset, unsigned char* bytes,
                      std::size_t size) override;
  std::int64_t sizeOf(TargetHandle file) override {
    LARGE_INTEGER size;
    return ::GetFileSizeEx(handleOf(file), &size) ? size.QuadPart : -1;
  }
  TargetStatus sync(TargetHandle handle) override;
  TargetStatus renameNoReplace(TargetHandle fromFolder, const std::string& from,
                               TargetHandle toFolder, const std::string& to) override {
    const std::string source = pathOf(fromFolder) + from;
    const std::string target = pathOf(toFolder) + to;
    // Without MOVEFILE_REPLACE_EXISTING a taken target makes the move fail, so no separate check,
    // with a gap after it, is needed. WRITE_THROUGH makes the call return only once the move has
    // reached the disk. noSafeRename does not arise here.
    if (::MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS ? TargetStatus{TargetStatus::exists, messageOf(error)}
                                         : fromError(error);
  }
  TargetStatus renameReplacing(TargetHandle fromFolder, const std::string& from,
                               TargetHandle toFolder, const std::string& to) override {
    const std::string source = pathOf(fromFolder) + from;
    const std::string target = pathOf(toFolder) + to;
    return ::MoveFileExA(source.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? TargetStatus{}
               : lastError();
  }
  TargetStatus remove(TargetHandle folder, const std::string& name) override {
    return ::DeleteFileA((pathOf(folder) + name).c_str()) ? TargetStatus{} : lastError();
  }
  std::vector<std::string> temporaries(TargetHandle folder) override;
  TargetStatus lock(TargetHandle folder, const std::string& name, bool create,
                    TargetHandle& lock) override;
  void close(TargetHandle& handle) override;

 private:
  // Takes over the system handle and returns the index of its slot. The first free slot is reused,
  // so the table grows only to the largest number open at once: with slots 0 to 2 in use and 1
  // closed, the next open gets 1 again. A copy of a handle must therefore not be used after the
  // original was closed, as it may by then mean something else.
  TargetHandle keep(HANDLE handle, std::string path) {
    const std::lock_guard<std::mutex> hold(mutex_);
    for (std::size_t i = 0; i < table_.size(); ++i)
      if (table_[i].handle == INVALID_HANDLE_VALUE) {
        table_[i] = {handle, std::move(path)};
        return {static_cast<long long>(i)};
      }
    table_.push_back({handle, std::move(path)});
    return {static_cast<long long>(table_.size() - 1)};
  }
  // The handle must be open, as its value is used as an index unchecked. The result is copied out
  // under the lock, because a push_back on another thread may move the whole table.
  HANDLE handleOf(TargetHandle handle) {
    const std::lock_guard<std::mutex> hold(mutex_);
    return table_[static_cast<std::size_t>(handle.value)].handle;
  }
  // Returns a copy, not a reference, for the same reason. This lock and handleOf's are taken one
  // after the other, not nested; the mutex is not recursive, so neither may be called with it
  // held.
  std::string pathOf(TargetHandle handle) {
    const std::lock_guard<std::mutex> hold(mutex_);
    return table_[static_cast<std::size_t>(handle.value)].path;
  }
  TargetStatus openFolderPath(const std::string& path, TargetHandle& folder);

  std::mutex mutex_;
  std::vector<Opened> table_;
};

// Opens the folder at path and holds it: no reparse point, no deletion or
// renaming while it is held.
TargetStatus WindowsTargetSystem::openFolderPath(const std::string& path, TargetHandle& folder) {
  // CreateFile opens a folder only with BACKUP_SEMANTICS. OPEN_REPARSE_POINT opens a link itself
  // instead of its target, so that the attributes read below show what really stands at this path.
  HANDLE handle = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    return {TargetStatus::failed, (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                                      ? "a link or junction, not followed"
                                      : "not a folder"};
  }
  // The separator is added once here, so callers can write pathOf(folder) + name: "C:\\out" is
  // kept as "C:\\out\\".
  folder = keep(handle, path + "\\");
  return {};
}

TargetStatus WindowsTargetSystem::openRoot(const std::string& path, bool create,
                                           TargetHandle& folder) {
  // When this fails and create is set, the loop makes each prefix in turn. For "C:\\a\\b" the
  // separator after the colon is skipped, then "C:\\a" is made at index 4 and the whole path at
  // index 6. A failure higher up is passed over, since it shows again at the last folder, where it
  // is reported.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && create) {
    // Each missing folder on the way, from the top.
    for (std::size_t at = 0; at <= path.size(); ++at)
      if (at == path.size() || ((path[at] == '\\' || path[at] == '/') && at > 0 && path[at - 1] != ':'))
        if (!::CreateDirectoryA(path.substr(0, at).c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS && at == path.size())
          return lastError();
  } else if (attributes == INVALID_FILE_ATTRIBUTES) {
    return lastError();
  }
  // No OPEN_REPARSE_POINT here, unlike openFolderPath: the root may be a link and is followed.
  HANDLE handle = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  folder = keep(handle, path + "\\");
  return {};
}

TargetStatus WindowsTargetSystem::openFolder(TargetHandle parent, const std::string& name,
                                             bool create, TargetHandle& folder) {
  // Opens the folder itself a second time, under a slot of its own. The last character cut off is
  // the separator stored with the path, since openFolderPath adds one again.
  if (name == ".") return openFolderPath(pathOf(parent).substr(0, pathOf(parent).size() - 1), folder);
  const std::string path = pathOf(parent) + name;
  TargetStatus status = openFolderPath(path, folder);
  if (status.code == TargetStatus::missing && create) {
    // Another thread or process may have made the folder in the meantime, so a taken name is no
    // error yet. The second open decides, and refuses it if it is a file or a link.
    if (!::CreateDirectoryA(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return lastError();
    status = openFolderPath(path, folder);
  }
  return status;
}

TargetStatus WindowsTargetSystem::createTemporary(TargetHandle folder, std::string& name,
                                                  TargetHandle& file) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporaryPrefix + randomPart();
    // CREATE_NEW fails when the name exists, so an existing file is neither opened nor emptied.
    // FILE_SHARE_DELETE allows the file to be renamed while this handle is still open.
    HANDLE handle = ::CreateFileA((pathOf(folder) + name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file = keep(handle, pathOf(folder) + name);
      return {};
    }
    // Only a taken name leads to another attempt with a new random part; after a hundred the last
    // such error is returned.
    if (::GetLastError() != ERROR_FILE_EXISTS) return lastError();
  }
  return fromError(ERROR_FILE_EXISTS);
}

TargetStatus WindowsTargetSystem::openFile(TargetHandle folder, const std::string& name,
                                           TargetHandle& file) {
  // Shared every way: the file may be one another thread has just renamed
  // into place and still holds.
  HANDLE handle = ::CreateFileA((pathOf(folder) + name).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  // A link was opened as itself, not followed, so its own attributes appear here and it can be
  // refused.
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    ::CloseHandle(handle);
    return {TargetStatus::failed, "a link, junction or folder, not a file"};
  }
  file = keep(handle, pathOf(folder) + name);
  return {};
}

TargetStatus WindowsTargetSystem::write(TargetHandle file, const unsigned char* bytes,
                                        std::size_t size) {
  HANDLE handle = handleOf(file);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so a larger size goes in pieces of at most 1 GiB. Cast
    // directly, a size of exactly 4 GiB would become 0.
    const DWORD most = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!::WriteFile(handle, bytes, most, &done, nullptr)) return lastError();
    // Success without progress would repeat forever, so it ends as a write fault.
    if (done == 0) return fromError(ERROR_WRITE_FAULT);
    bytes += done;
    size -= done;
  }
  return {};
}

std::int64_t WindowsTargetSystem::readAt(TargetHandle file, std::uint64_t offset,
                                         unsigned char* bytes, std::size_t size) {
  // The offset is handed over in two 32-bit halves: 0x100000002 becomes Offset 2 and OffsetHigh 1.
  // On a handle opened like these, the read also moves the file position, so finish writing before
  // reading back through the same handle.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  // A request above 1 GiB is cut short, which the caller sees as an ordinary smaller count.
  const DWORD most = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (!::ReadFile(handleOf(file), bytes, most, &done, &at))
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return done;
}

TargetStatus WindowsTargetSystem::sync(TargetHandle handle) {
  // A folder needs no flush of its own on Windows; a file is flushed whole.
  const DWORD attributes = ::GetFileAttributesA(pathOf(handle).c_str());
  // After a rename the stored path usually names nothing, which gives INVALID_FILE_ATTRIBUTES; the
  // file is then flushed through its handle, which stays valid.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return ::FlushFileBuffers(handleOf(handle)) ? TargetStatus{} : lastError();
}

std::vector<std::string> WindowsTargetSystem::temporaries(TargetHandle folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  // The wildcard lets the system pick the names by prefix. No match and an unreadable folder both
  // end in an empty list.
  HANDLE search = ::FindFirstFileA((pathOf(folder) + temporaryPrefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // Folders and links with a matching name are left out, so only plain files are returned.
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      names.emplace_back(found.cFileName);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return names;
}

TargetStatus WindowsTargetSystem::lock(TargetHandle folder, const std::string& name, bool create,
                                       TargetHandle& lock) {
  // The file is shared every way so that a second process can open it too and is turned away by
  // LockFileEx. That is what makes a held lock recognisable as busy rather than as a failed open.
  HANDLE handle = ::CreateFileA((pathOf(folder) + name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                create ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  // The zeroed offset and the two MAXDWORD lengths make the lock cover the file from its first
  // byte, even while it is empty.
  OVERLAPPED whole{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &whole)) {
    // Read before CloseHandle, which may replace the last error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    return error == ERROR_LOCK_VIOLATION ? TargetStatus{TargetStatus::busy, messageOf(error)}
                                         : fromError(error);
  }
  // The lock lasts as long as this handle, so it is kept in the table like a file, and close
  // releases it.
  lock = keep(handle, pathOf(folder) + name);
  return {};
}

void WindowsTargetSystem::close(TargetHandle& handle) {
  if (!handle.isOpen()) return;
  // Held until the slot is cleared, so that keep cannot hand it out halfway through.
  const std::lock_guard<std::mutex> hold(mutex_);
  Opened& opened = table_[static_cast<std::size_t>(handle.value)];
  ::CloseHandle(opened.handle);
  // Puts INVALID_HANDLE_VALUE back, which marks the slot as free; the caller's handle is then set
  // to -1, so closing it again does nothing.
  opened = {};
  handle.value = -1;
}

}  // namespace

std::unique_ptr<TargetSystem> hostTargetSystem() {
  return std::make_unique<WindowsTargetSystem>();
}

}  // namespace romid
