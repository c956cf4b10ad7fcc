// The Windows side of run_binary.h: scratch directories under the temporary
// directory, children started by CreateProcessA with pipes for all three
// standard handles.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/run_binary_win32.h"

namespace romid {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": error " + std::to_string(::GetLastError()));
}

// Names of the environment ignore case on Windows.
bool sameName(const std::string& a, const std::string& b) {
  return ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

std::string nameOf(const std::string& entry) {
  // "=C:=C:\dir" and the like: a leading "=" belongs to the name.
  const std::size_t equals = entry.find('=', 1);
  return entry.substr(0, equals);
}

// The environment block: this process's minus FNCASE and LFN, plus extra.
std::string childEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::string block;
  char* strings = ::GetEnvironmentStringsA();
  for (const char* entry = strings; entry != nullptr && *entry != '\0';
       entry += std::strlen(entry) + 1) {
    const std::string text = entry;
    const std::string name = nameOf(text);
    bool dropped = sameName(name, "FNCASE") || sameName(name, "LFN");
    for (const auto& [extraName, value] : extra) dropped = dropped || sameName(name, extraName);
    if (!dropped) block.append(text).push_back('\0');
  }
  if (strings != nullptr) ::FreeEnvironmentStringsA(strings);
  for (const auto& [name, value] : extra) block.append(name + "=" + value).push_back('\0');
  block.push_back('\0');
  return block;
}

// A pipe whose child end is inherited and whose own end is not.
void makePipe(HANDLE& childEnd, HANDLE& ownEnd, bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read, write;
  if (!::CreatePipe(&read, &write, &inherit, 0)) fail("CreatePipe");
  childEnd = childReads ? read : write;
  ownEnd = childReads ? write : read;
  ::SetHandleInformation(ownEnd, HANDLE_FLAG_INHERIT, 0);
}

void drain(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD got;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
}

// The word as romid's own word rules read it back: in double quotes, with
// every double quote escaped, when it is empty or holds a blank or a quote.
std::string quoteWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\f\r\"'") == std::string::npos) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path candidate =
        base / ("romid-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(counter++));
    if (::CreateDirectoryA(candidate.string().c_str(), nullptr)) {
      path_ = candidate.string();
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  fail("cannot create a directory under " + base.string());
}

TempDir::~TempDir() {
  // Read-only entries cannot be removed; hidden and system ones can, but
  // every attribute is cleared alike first.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    ::SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(path_, error);
}

std::string TempDir::writeFile(const std::string& relativePath, const std::string& bytes) const {
  const fs::path target = fs::path(path_) / relativePath;
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) throw std::runtime_error("cannot create " + target.parent_path().string());
  HANDLE file = ::CreateFileA(target.string().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot write " + target.string());
  DWORD written = 0;
  const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr) && written == bytes.size();
  ::CloseHandle(file);
  if (!ok) fail("cannot write " + target.string());
  return target.string();
}

std::string TempDir::mkdir(const std::string& relativePath) const {
  const fs::path target = fs::path(path_) / relativePath;
  std::error_code error;
  fs::create_directories(target, error);
  if (error || !fs::is_directory(target))
    throw std::runtime_error("cannot create directory " + target.string());
  return target.string();
}

RunResult runCommandLine(const std::string& program, const std::string& commandLine,
                         const std::string& workingDirectory,
                         const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                         const std::string& standardInput) {
  std::string environment = childEnvironment(extraEnvironment);
  HANDLE childIn, ownIn, childOut, ownOut, childErr, ownErr;
  makePipe(childIn, ownIn, true);
  makePipe(childOut, ownOut, false);
  makePipe(childErr, ownErr, false);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = childErr;
  PROCESS_INFORMATION process{};
  // Under wine, starting a process now and then fails with an internal
  // error on a busy machine, though the same start works a moment later.
  // A few spaced attempts keep that from failing a test; a program that
  // cannot be started at all still fails every attempt and is reported.
  BOOL started = FALSE;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) ::Sleep(100u << attempt);
    std::string line = commandLine;  // CreateProcessA may write to it
    started = ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                               environment.data(), workingDirectory.c_str(), &startup, &process);
    startError = started ? 0 : ::GetLastError();
  }
  ::CloseHandle(childIn);
  ::CloseHandle(childOut);
  ::CloseHandle(childErr);

  RunResult result;
  if (!started) {
    for (HANDLE h : {ownIn, ownOut, ownErr}) ::CloseHandle(h);
    result.exitStatus = 127;
    result.standardError = "run_binary: CreateProcessA " + program + ": error " +
                           std::to_string(startError) + "\n";
    return result;
  }
  // Both outputs are read while the input is written, so the child never
  // blocks on a full pipe.
  std::thread outReader(drain, ownOut, std::ref(result.standardOutput));
  std::thread errReader(drain, ownErr, std::ref(result.standardError));
  std::size_t done = 0;
  while (done < standardInput.size()) {
    DWORD written = 0;
    if (!::WriteFile(ownIn, standardInput.data() + done,
                     static_cast<DWORD>(standardInput.size() - done), &written, nullptr))
      break;  // the child has stopped reading
    done += written;
  }
  ::CloseHandle(ownIn);
  outReader.join();
  errReader.join();
  ::CloseHandle(ownOut);
  ::CloseHandle(ownErr);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.exitStatus = static_cast<int>(exitCode);
  return result;
}

RunResult runBinary(const std::string& program, const std::vector<std::string>& argv,
                    const std::string& workingDirectory,
                    const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                    const std::string& standardInput, const RunOptions& options) {
  const RunOptions plain;
  if (options.output != plain.output || options.ignoreSigpipe || options.seconds != 0 ||
      options.stackKiB != 0 || options.memoryKiB != 0) {
    throw std::runtime_error("runBinary: these run options are POSIX only");
  }
  std::string line;
  for (const std::string& word : argv) {
    if (!line.empty()) line += ' ';
    line += quoteWord(word);
  }
  return runCommandLine(program, line, workingDirectory, extraEnvironment, standardInput);
}

std::string romidExecutable() {
  char path[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) fail("GetModuleFileNameA");
  return (fs::path(std::string(path, length)).parent_path() / "romid.exe").string();
}

RunResult runRomid(const std::vector<std::string>& args, const std::string& workingDirectory,
                   const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                   const std::string& standardInput, const RunOptions& options) {
  std::vector<std::string> argv{romidExecutable()};
  const std::vector<std::string> leading = leadingTestOptions();
  argv.insert(argv.end(), leading.begin(), leading.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return runBinary(argv[0], argv, workingDirectory, extraEnvironment, standardInput, options);
}

RunResult runRomidCommandLine(
    const std::string& commandLine, const std::string& workingDirectory,
    const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
    const std::string& standardInput) {
  const std::string program = romidExecutable();
  return runCommandLine(program, "\"" + program + "\" " + leadingTestOptionsText() + commandLine,
                        workingDirectory,
                        extraEnvironment, standardInput);
}

void markAttributes(const std::string& path, unsigned long attributes) {
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), attributes)) << path;
  ASSERT_EQ(::GetFileAttributesA(path.c_str()) & attributes, attributes)
      << path << ": the file system keeps no hidden or system attribute";
}

std::string systemShortName(const std::string& path) {
  char buffer[MAX_PATH];
  const DWORD length = ::GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return "";
  const std::string shortPath(buffer, length);
  return shortPath.substr(shortPath.find_last_of("\\/") + 1);
}

}  // namespace romid
