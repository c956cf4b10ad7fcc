/*
 * Compares the digests with known values, with those of the same bytes cut into pieces, with the
 * output of system tools, and the reduced set with the full one. Tests that compare digestLine
 * text cover the hex spelling too; the others compare Digests values directly. Generated inputs
 * come from fixed arithmetic, so a failure repeats with the same bytes.
 */
#include "verify/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include "support/run_binary.h"
#endif

namespace romid {
namespace {

// The published test vectors (the CRC-32 check value, the MD5, SHA-1 and
// SHA-256 examples).
TEST(Digests, StandardVectors) {
  struct Case {
    std::string input;
    const char* line;
  };
  // 56 bytes: the padding of MD5, SHA-1 and SHA-256 takes at least 9 more, so it spills into a
  // second 64-byte block.
  const std::string alphabet = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::vector<Case> cases = {
      {"",
       "crc32=00000000 md5=d41d8cd98f00b204e9800998ecf8427e "
       "sha1=da39a3ee5e6b4b0d3255bfef95601890afd80709 "
       "sha256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "crc32=352441c2 md5=900150983cd24fb0d6963f7d28e17f72 "
       "sha1=a9993e364706816aba3e25717850c26c9cd0d89d "
       "sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"123456789",
       "crc32=cbf43926 md5=25f9e794323b453885f5181f1b624d0b "
       "sha1=f7c3bc1d808e04732adf679965ccc34ca7ae3441 "
       "sha256=15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
      {alphabet,
       "crc32=171a3f5f md5=8215ef0796a20bcaaae116d3876c664a "
       "sha1=84983e441c3bd26ebaae4aa1f95129e5e54670f1 "
       "sha256=248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "crc32=dc25bfbc md5=7707d6ae4e027c70eea2a935c2296f21 "
       "sha1=34aa973cd4c4daa4f61eeb2bdbad27316534016f "
       "sha256=cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Cut so that the million-letter input does not flood a failure message.
    SCOPED_TRACE(c.input.substr(0, 60));
    EXPECT_EQ(digestLine(digestOf(c.input)), c.line);
  }
}

// Pieces of any size, empty ones included, give the digests of the whole;
// finish() starts the digester over.
TEST(Digests, PiecesAndReuse) {
  std::string bytes(300001, '\0');
  // i * 131 alone repeats every 256 bytes, which would make neighbouring pieces of 65536 bytes
  // alike and hide a swap; i >> 9 shifts the pattern every 512 bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
  const Digests whole = digestOf(bytes);
  Digester digester;
  for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{4097},
                            std::size_t{65536}, bytes.size()}) {
    SCOPED_TRACE(piece);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // The last piece is what remains: in steps of 64, 4687 whole pieces and then 33 bytes.
      const std::size_t size = std::min(piece, bytes.size() - at);
      digester.update(reinterpret_cast<const unsigned char*>(bytes.data()) + at, size);
      // An empty update must leave the running state alone, even in mid-block and with a null
      // pointer.
      digester.update(nullptr, 0);
    }
    EXPECT_EQ(digester.finish(), whole);
  }
  // Nothing was fed since the last finish(), so this is the empty stream.
  EXPECT_EQ(digester.finish(), digestOf(""));
}

#ifndef _WIN32
// The same bytes through the system's own digest tools.
TEST(Digests, AgreeWithTheSystemTools) {
  TempDir dir;
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  unsigned state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // Takes bits 23 to 30, as the low bits of such a generator repeat after short periods.
    byte = static_cast<char>(state >> 23);
  }
  const std::string path = dir.writeFile("dump.bin", bytes);
  const auto run = [&](const std::vector<std::string>& argv) {
    const RunResult result = runBinary(argv[0], argv, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // The sum tools print the digest, blanks and the path; the Python line ends right after its
    // digits. Cutting at the first blank or line end serves both.
    return result.standardOutput.substr(0, result.standardOutput.find_first_of(" \n"));
  };
  const std::string expected =
      "crc32=" +
      run({"/usr/bin/python3", "-c",
           "import sys, zlib; print('%08x' % zlib.crc32(open(sys.argv[1], 'rb').read()))", path}) +
      " md5=" + run({"/usr/bin/md5sum", path}) + " sha1=" + run({"/usr/bin/sha1sum", path}) +
      " sha256=" + run({"/usr/bin/sha256sum", path});
  EXPECT_EQ(digestLine(digestOf(bytes)), expected);
}
#endif

}  // namespace
}  // namespace romid

namespace romid {
namespace {

TEST(Digester, TheCheckingSetGivesTheSameCrcAndSha1) {
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
  const Digests all = digestOf(bytes);
  Digester checking(DigestSet::crc32AndSha1);
  for (int round = 0; round < 2; ++round) {  // and again after a finish
    checking.update(reinterpret_cast<const unsigned char*>(bytes.data()), 1000);
    // 1000 is 15 blocks of 64 and 40 bytes, so this call starts in mid-block.
    checking.update(reinterpret_cast<const unsigned char*>(bytes.data()) + 1000, bytes.size() - 1000);
    const Digests some = checking.finish();
    EXPECT_EQ(some.crc32, all.crc32);
    EXPECT_EQ(some.sha1, all.sha1);
    EXPECT_EQ(some.md5, (std::array<unsigned char, 16>{}));
  }
}

}  // namespace
}  // namespace romid
