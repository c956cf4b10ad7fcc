#include "app/verification.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace romid {
namespace {

// An item of given bytes, handed on in blocks of three; a failing one stops
// after its first block with a reason.
class BytesItem final : public Item {
 public:
  BytesItem(std::string bytes, bool fails) : bytes_(std::move(bytes)), fails_(fails) {}
  std::span<const unsigned char> start() const override {
    return {reinterpret_cast<const unsigned char*>(bytes_.data()), std::min<std::size_t>(bytes_.size(), 64)};
  }
  std::optional<std::int64_t> size() override { return std::nullopt; }
  bool readAll(const Consumer& consume, std::string& reason) override {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data());
    for (std::size_t at = 0; at < bytes_.size(); at += 3) {
      consume({data + at, std::min<std::size_t>(3, bytes_.size() - at)});
      if (fails_) {
        reason = "Input/output error";
        return false;
      }
    }
    return true;
  }

 private:
  std::string bytes_;
  bool fails_;
};

Catalogues catalogueOf(const std::string& text) {
  std::string message;
  Catalogues catalogues;
  catalogues.push_back(makeCatalogue("test.dat", text, message));
  EXPECT_NE(catalogues.back(), nullptr) << message;
  return catalogues;
}

// The step digests every block and looks the dump up by the bytes it read
// (the item has no size, as a pipe); a read that fails leaves a readError
// with no digests and no verdicts.
TEST(VerificationStep, DigestsVerdictsAndReadErrors) {
  const std::string bytes = "a dump read from a pipe in small blocks";
  const Digests digests = digestOf(bytes);
  const Catalogues catalogues = catalogueOf(
      "game ( name \"Piped\" rom ( name p.ngp size " + std::to_string(bytes.size()) + " crc " +
      crc32Hex(digests.crc32) + " sha1 " + lowerHex(digests.sha1.data(), 20) + " ) )");
  std::FILE* quiet = std::tmpfile();
  Progress progress(quiet, false);
  const InspectionStep step = verificationStep(catalogues, progress);

  BytesItem good(bytes, false);
  Inspection ok;
  ok.status = InspectionStatus::notRom;
  step(good, ok);
  EXPECT_EQ(ok.status, InspectionStatus::notRom);
  ASSERT_TRUE(ok.digests.has_value());
  EXPECT_EQ(*ok.digests, digests);
  ASSERT_EQ(ok.verdicts.size(), 1u);
  EXPECT_EQ(ok.verdicts[0].kind, MatchKind::good);

  BytesItem bad(bytes, true);
  Inspection failed;
  failed.status = InspectionStatus::ok;
  step(bad, failed);
  EXPECT_EQ(failed.status, InspectionStatus::readError);
  EXPECT_EQ(failed.reason, "Input/output error");
  EXPECT_FALSE(failed.digests.has_value());
  EXPECT_TRUE(failed.verdicts.empty());
  std::fclose(quiet);
}

}  // namespace
}  // namespace romid
