// romid --dat ... --rebuild DIR end to end on collections the tests make:
// what is written and where, from files and archives; what is never written
// (unsafe names, links planted in DIR, existing files); the lock, leftovers,
// full and read-only file systems, the dry run, the usage errors, and runs
// killed at random moments.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "support/archive_builder.h"
#include "support/read_file.h"
#include "support/rom_image.h"
#include "support/run_binary.h"
#include "verify/digest.h"

namespace romid {
namespace {

struct DatEntry {
  std::string game;
  std::string rom;
  std::string bytes;
};

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// An XML DAT of system with each entry a ROM of its game, games in order of
// first appearance.
std::string datOf(const std::string& system, const std::vector<DatEntry>& entries) {
  std::string xml = "<?xml version=\"1.0\"?>\n<datafile><header><name>" + xmlEscaped(system) +
                    "</name></header>\n";
  std::vector<std::string> games;
  for (const DatEntry& e : entries)
    if (std::find(games.begin(), games.end(), e.game) == games.end()) games.push_back(e.game);
  for (const std::string& game : games) {
    xml += "<game name=\"" + xmlEscaped(game) + "\">\n";
    for (const DatEntry& e : entries) {
      if (e.game != game) continue;
      const Digests d = digestOf(e.bytes);
      xml += " <rom name=\"" + xmlEscaped(e.rom) + "\" size=\"" + std::to_string(e.bytes.size()) +
             "\" crc=\"" + crc32Hex(d.crc32) + "\" sha1=\"" + lowerHex(d.sha1.data(), 20) + "\"/>\n";
    }
    xml += "</game>\n";
  }
  return xml + "</datafile>\n";
}

// The same as a text DAT, whose quoted names may hold any byte but '"'.
std::string textDatOf(const std::string& system, const DatEntry& e) {
  const Digests d = digestOf(e.bytes);
  return "clrmamepro (\n name \"" + system + "\"\n)\ngame (\n name \"" + e.game +
         "\"\n rom ( name \"" + e.rom + "\" size " + std::to_string(e.bytes.size()) + " crc " +
         crc32Hex(d.crc32) + " sha1 " + lowerHex(d.sha1.data(), 20) + " )\n)\n";
}

std::string dump(const std::string& title, std::size_t size = 4096) {
  std::string bytes = romImage({.title = title}, size);
  for (std::size_t i = 64; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + title.size());
  return bytes;
}

// Every entry below root, relative, sorted; folders end in '/'.
std::vector<std::string> treeOf(const std::string& root) {
  std::vector<std::string> entries;
  if (!std::filesystem::exists(root)) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string relative = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory() && !entry.is_symlink()) relative += "/";
    entries.push_back(relative);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class RebuildEndToEnd : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string a = dump("GAME A"), b = dump("GAME B"), c = dump("GAME C");

  void SetUp() override {
    dir.writeFile("pocket.dat", datOf("Pocket", {{"Game A", "Game A.ngc", a},
                                                 {"Game B", "Game B.ngc", b}}));
    dir.writeFile("a.ngc", a);
    dir.writeFile("b.ngc", b);
    dir.writeFile("c.ngc", c);
  }
  RunResult rebuild(std::vector<std::string> names, std::vector<std::string> options = {}) {
    std::vector<std::string> args{"--dat", "pocket.dat", "--rebuild", "out"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), names.begin(), names.end());
    return runRomid(args, dir.path());
  }
};

TEST_F(RebuildEndToEnd, WritesEachMatchUnderItsCatalogueName) {
  const RunResult r = rebuild({"a.ngc", "c.ngc", "b.ngc"});
  EXPECT_EQ(r.standardOutput,
            summaryLine("a.ngc", "GAME A") + "    = Game A [Pocket]\n    -> out/Pocket/Game A.ngc\n" +
                summaryLine("c.ngc", "GAME C") + "    not in DAT [Pocket]\n" +
                summaryLine("b.ngc", "GAME B") + "    = Game B [Pocket]\n    -> out/Pocket/Game B.ngc\n"
                "Pocket: 2 of 2 games complete, 0 incomplete, 0 missing; 2 matched (0 verified), 0 bad dumps, "
                "0 mismatched, 1 not in DAT, 0 unreadable\n"
                "rebuilt: 2 written, 0 already there, 0 differ, 0 unsafe names, 0 failed\n");
  EXPECT_EQ(r.standardError, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(treeOf(dir.path() + "/out"),
            (std::vector<std::string>{".romid-lock", "Pocket/", "Pocket/Game A.ngc", "Pocket/Game B.ngc"}));
  EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/Game A.ngc"), a);
  EXPECT_EQ(readFileBytes(dir.path() + "/a.ngc"), a) << "the input is untouched";
}

TEST_F(RebuildEndToEnd, SharedRomIsWrittenForEveryGame) {
  dir.writeFile("shared.dat", datOf("Pocket", {{"One", "one.ngc", a}, {"Two", "two.ngc", a}}));
  const RunResult r = runRomid({"--json", "--dat", "shared.dat", "--rebuild", "out", "a.ngc"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0) << r.standardError;
  EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/one.ngc"), a);
  EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/two.ngc"), a);
  EXPECT_NE(r.standardOutput.find(
                "\"rebuild\":{\"path\":\"out/Pocket/one.ngc\",\"result\":\"written\",\"reason\":null},"
                "\"rebuild_also\":[{\"path\":\"out/Pocket/two.ngc\",\"result\":\"written\",\"reason\":null}]"),
            std::string::npos) << r.standardOutput;
  EXPECT_NE(r.standardOutput.find("{\"rebuilt\":{\"written\":2,"), std::string::npos);
}

TEST_F(RebuildEndToEnd, WritesFromArchiveMembers) {
  dir.writeFile("a.zip", makeZip({{"inner/a.ngc", a}}));
  dir.writeFile("b.7z", makeArchive("7zip", "none", {{"b.ngc", b}}));
  dir.writeFile("both.tar.gz", makeArchive("pax", "gzip", {{"x/a.ngc", a}, {"b.ngc", b}}));
  const RunResult r = rebuild({"a.zip", "b.7z", "both.tar.gz"});
  EXPECT_EQ(r.exitStatus, 0) << r.standardError;
  EXPECT_EQ(r.standardOutput.substr(r.standardOutput.rfind("rebuilt:")),
            "rebuilt: 2 written, 2 already there, 0 differ, 0 unsafe names, 0 failed\n");
  EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/Game A.ngc"), a);
  EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/Game B.ngc"), b);
}

TEST_F(RebuildEndToEnd, NeverReplacesAFileAndTheFirstNameWins) {
  dir.writeFile("out/Pocket/Game B.ngc", "something else");
  dir.writeFile("a2.ngc", a);
  std::vector<std::string> names;
  // Many names, so that several threads read them, the copy of a.ngc first
  // in the names' order only once.
  for (int i = 0; i < 80; ++i) names.push_back(i % 2 ? "a2.ngc" : "a.ngc");
  names.push_back("b.ngc");
  const RunResult r = rebuild(names);
  const std::string& out = r.standardOutput;
  EXPECT_EQ(out.find("    -> out/Pocket/Game A.ngc\n"), out.find("    -> out/Pocket/Game A.ngc"));
  EXPECT_LT(out.find("    -> out/Pocket/Game A.ngc\n"), out.find("(already there)"));
  EXPECT_EQ(r.standardError, "romid: b.ngc: not rebuilt: out/Pocket/Game B.ngc exists and differs\n");
  EXPECT_EQ(out.substr(out.rfind("rebuilt:")),
            "rebuilt: 1 written, 79 already there, 1 differ, 0 unsafe names, 0 failed\n");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/Game B.ngc"), "something else");
}

TEST_F(RebuildEndToEnd, UnsafeNamesAreNeverPaths) {
  struct Case {
    std::string system, rom, shown;
  };
  const Case cases[] = {
      {"Pocket", "../x", "../x"},
      {"Pocket", "a/../../x", "a/../../x"},
      {"Pocket", "/abs", "/abs"},
      {"Pocket", "..", ".."},
      {"Pocket", "a\x01" "b\x1f\x7f", "a\\x01b\\x1f\\x7f"},
      {"Pocket", std::string("a\0b", 3), "a\\x00b"},
      {"Pocket", "a\\b", "a\\b"},
      {"Pocket", std::string(300, 'n'), std::string(300, 'n')},
      {"..", "Game A.ngc", ".."},
      {"Sys/../..", "Game A.ngc", "Sys/../.."},
      {"Pocket\x1b[2J", "Game A.ngc", "Pocket\\x1b[2J"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shown.substr(0, 20));
    dir.writeFile("unsafe.dat", textDatOf(k.system, {"Game A", k.rom, a}));
    const RunResult r = runRomid({"--dat", "unsafe.dat", "--rebuild", "deep/out", "a.ngc"}, dir.path());
    EXPECT_EQ(r.standardError, "romid: a.ngc: not rebuilt: unsafe name in DAT: \"" + k.shown + "\"\n");
    EXPECT_EQ(r.standardOutput.substr(r.standardOutput.rfind("rebuilt:")),
              "rebuilt: 0 written, 0 already there, 0 differ, 1 unsafe names, 0 failed\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(treeOf(dir.path() + "/deep"), (std::vector<std::string>{"out/", "out/.romid-lock"}));
    EXPECT_EQ(treeOf(dir.path()), (std::vector<std::string>{"a.ngc", "b.ngc", "c.ngc", "deep/",
                                                            "deep/out/", "deep/out/.romid-lock",
                                                            "pocket.dat", "unsafe.dat"}));
  }
}

TEST_F(RebuildEndToEnd, LinksPlantedInTheFolderAreNotFollowed) {
  const std::string outside = dir.mkdir("outside");
  dir.mkdir("out/Pocket");
  ASSERT_EQ(::symlink((outside + "/a").c_str(), (dir.path() + "/out/Pocket/Game A.ngc").c_str()), 0);
  dir.mkdir("out2");
  ASSERT_EQ(::symlink(outside.c_str(), (dir.path() + "/out2/Pocket").c_str()), 0);
  RunResult r = rebuild({"a.ngc"});
  EXPECT_EQ(r.standardError,
            "romid: a.ngc: cannot rebuild out/Pocket/Game A.ngc: Too many levels of symbolic links\n");
  EXPECT_EQ(r.exitStatus, 1);
  r = runRomid({"--dat", "pocket.dat", "--rebuild", "out2", "a.ngc"}, dir.path());
  EXPECT_EQ(r.standardError, "romid: a.ngc: cannot rebuild out2/Pocket/Game A.ngc: Not a directory\n");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(treeOf(outside).empty());
  // The folder itself may be a link.
  ASSERT_EQ(::symlink(outside.c_str(), (dir.path() + "/linked").c_str()), 0);
  r = runRomid({"--dat", "pocket.dat", "--rebuild", "linked", "a.ngc"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0) << r.standardError;
  EXPECT_EQ(readFileBytes(outside + "/Pocket/Game A.ngc"), a);
}

TEST_F(RebuildEndToEnd, SecondRunIsRefusedAndLeftoversGo) {
  dir.writeFile("out/Pocket/.romid-tmp-abc123", "partial");
  dir.writeFile("out/Pocket/.romid-tmpfoo", "kept");
  const int lock = ::open((dir.path() + "/out/.romid-lock").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--dry-run"}}) {
    const RunResult r = rebuild({"a.ngc"}, options);
    EXPECT_EQ(r.standardOutput, "");
    EXPECT_EQ(r.standardError, "romid: out: in use by another romid run\n");
    EXPECT_EQ(r.exitStatus, 1);
  }
  ::close(lock);
  const RunResult r = rebuild({"a.ngc"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(treeOf(dir.path() + "/out"), (std::vector<std::string>{".romid-lock", "Pocket/",
                                                                   "Pocket/.romid-tmpfoo",
                                                                   "Pocket/Game A.ngc"}));
}

TEST_F(RebuildEndToEnd, DryRunWritesNothing) {
  dir.writeFile("elsewhere/Pocket/Game B.ngc", "other");
  RunResult r = rebuild({"a.ngc", "a.ngc", "c.ngc"}, {"--dry-run"});
  EXPECT_EQ(r.standardOutput,
            summaryLine("a.ngc", "GAME A") + "    = Game A [Pocket]\n    -> out/Pocket/Game A.ngc (dry run)\n" +
                summaryLine("a.ngc", "GAME A") + "    = Game A [Pocket]\n    -> out/Pocket/Game A.ngc (already there)\n" +
                summaryLine("c.ngc", "GAME C") + "    not in DAT [Pocket]\n"
                "Pocket: 1 of 2 games complete, 0 incomplete, 1 missing; 2 matched (0 verified), 0 bad dumps, "
                "0 mismatched, 1 not in DAT, 0 unreadable\n"
                "rebuild (dry run): 1 to write, 1 already there, 0 differ, 0 unsafe names\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out"));
  r = runRomid({"--json", "--dat", "pocket.dat", "--rebuild", "elsewhere", "--dry-run", "b.ngc"}, dir.path());
  EXPECT_NE(r.standardOutput.find("\"rebuild\":{\"path\":\"elsewhere/Pocket/Game B.ngc\","
                                  "\"result\":\"exists_differs\",\"reason\":null}"),
            std::string::npos) << r.standardOutput;
  EXPECT_NE(r.standardOutput.find("{\"rebuilt\":{\"written\":0,\"already_there\":0,\"differ\":1,"
                                  "\"unsafe_names\":0,\"failed\":0,\"dry_run\":true}}\n"),
            std::string::npos);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(treeOf(dir.path() + "/elsewhere"), (std::vector<std::string>{"Pocket/", "Pocket/Game B.ngc"}));
}

TEST_F(RebuildEndToEnd, UsageErrorsBeforeAnyName) {
  const std::string help = "\nTry 'romid --help' for the options.\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--rebuild", "out", "a.ngc"}, "romid: --rebuild needs --dat FILE" + help},
      {{"--dat", "pocket.dat", "--zip", "a.ngc"}, "romid: --zip needs --rebuild DIR" + help},
      {{"--dat", "pocket.dat", "--dry-run", "a.ngc"}, "romid: --dry-run needs --rebuild DIR" + help},
      {{"--dat", "pocket.dat", "--rebuild"}, "romid: --rebuild needs a value: --rebuild DIR" + help},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(error);
    const RunResult r = runRomid(args, dir.path());
    EXPECT_EQ(r.standardOutput, "");
    EXPECT_EQ(r.standardError, error);
    EXPECT_EQ(r.exitStatus, 2);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out"));
}

TEST_F(RebuildEndToEnd, FullOrReadOnlyFileSystem) {
  const std::string disk = dir.mkdir("disk");
  std::vector<std::string> names;
  std::vector<DatEntry> entries;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "g" + std::to_string(i) + ".ngc";
    entries.push_back({"G" + std::to_string(i), name, dump("G" + std::to_string(i), 40000)});
    dir.writeFile(name, entries.back().bytes);
    names.push_back(dir.path() + "/" + name);
  }
  dir.writeFile("many.dat", datOf("Pocket", entries));
  std::string words;
  for (const std::string& name : names) words += " '" + name + "'";
  const std::string romid = std::string("'") + ROMID_BINARY + "' --dat '" + dir.path() + "/many.dat' --rebuild '" + disk + "/out'";
  for (const char* remount : {"", "mkdir -p DISK/out/Pocket && mount -o remount,ro DISK && "}) {
    std::string prelude = remount;
    for (std::size_t at; (at = prelude.find("DISK")) != std::string::npos;) prelude.replace(at, 4, disk);
    // romid, then in the same namespace: every final name holds its whole
    // input (the ROM names are the inputs' names) and no temporary is left.
    const std::string check =
        "; status=$?; cd '" + disk + "/out/Pocket' && for f in *; do [ -e \"$f\" ] || continue; "
        "cmp -s \"$f\" '" + dir.path() + "'/\"$f\" || exit 99; done; "
        "ls -A | grep -q romid-tmp && exit 98; exit $status";
    const RunResult r = runBinary("/usr/bin/unshare",
                                  {"unshare", "-rm", "sh", "-c",
                                   "mount -t tmpfs -o size=256k none '" + disk + "' || exit 77; " +
                                       prelude + romid + words + check},
                                  dir.path());
    if (r.exitStatus == 77 || r.exitStatus == 127) GTEST_SKIP() << "no tmpfs in a namespace here";
    SCOPED_TRACE(remount);
    EXPECT_EQ(r.exitStatus, 1) << r.standardError;
    const std::string reason = *remount ? "Read-only file system" : "No space left on device";
    EXPECT_NE(r.standardError.find(": cannot rebuild " + disk + "/out/Pocket/"), std::string::npos);
    EXPECT_NE(r.standardError.find(reason), std::string::npos) << r.standardError;
  }
}

}  // namespace
}  // namespace romid
