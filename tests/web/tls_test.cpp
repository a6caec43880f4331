// The web view's certificate and key as the first start makes them: on a disk that takes the
// key but not the certificate, nothing of the pair is left, and the next start makes both.

#include <gtest/gtest.h>

#include <filesystem>

#include "web/Tls.h"
#include "xt_test/FileSizeLimit.h"
#include "xt_test/Files.h"

namespace {

namespace fs = std::filesystem;

// The names in `folder`, side files included.
std::size_t Entries(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(Tls, APairThatCannotBeWrittenLeavesNothingAndIsMadeAtTheNextStart) {
  const xt_test::TempDir dir;
  const web::TlsFiles files{dir.path() / "Web/tls/cert.pem", dir.path() / "Web/tls/key.pem"};
  web::TlsReady first;
  {
    // An EC key's PEM is some 240 bytes, its self-signed certificate more than twice that.
    const xt_test::FileSizeLimit full(400);
    first = web::PrepareTls(files);
  }
  EXPECT_FALSE(first.ok);
  EXPECT_NE(first.problem.find(files.cert.string()), std::string::npos) << first.problem;
  EXPECT_EQ(Entries(dir.path() / "Web/tls"), 0u) << "a half pair stops every later start";

  const web::TlsReady next = web::PrepareTls(files);
  ASSERT_TRUE(next.ok) << next.problem;
  EXPECT_TRUE(next.made);
  EXPECT_FALSE(next.fingerprint.empty());
  const auto perms = fs::status(files.key).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_EQ(Entries(dir.path() / "Web/tls"), 2u);
  EXPECT_TRUE(web::PrepareTls(files).ok) << "the pair made is the one used";
}

// A folder of the installation that others may read: the key made in it is still the owner's
// only, from its first byte.
TEST(Tls, AKeyMadeInAnOpenFolderIsTheOwnersOnly) {
  const xt_test::TempDir dir;
  fs::create_directories(dir.path() / "Web/tls");
  fs::permissions(dir.path() / "Web/tls", fs::perms::all, fs::perm_options::replace);
  const web::TlsFiles files{dir.path() / "Web/tls/cert.pem", dir.path() / "Web/tls/key.pem"};
  const web::TlsReady made = web::PrepareTls(files);
  ASSERT_TRUE(made.ok) << made.problem;
  const auto perms = fs::status(files.key).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_TRUE(web::PrepareTls(files).ok);
}

}  // namespace
