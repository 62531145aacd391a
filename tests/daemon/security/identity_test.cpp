#include "daemon/security/identity.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <fstream>

#include "runtime/atomic_file.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::security {
namespace {

using velkaro::testing::TempDir;

// Runs a shell command and returns its standard output ("" when it failed).
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  if (::pclose(p) != 0) return "";
  return out;
}

std::string read_bytes(const std::filesystem::path& p) {
  auto r = runtime::read_file(p);
  return r ? *r : std::string();
}

class IdentityFilesTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::filesystem::path folder_ = dir_.path() / "velkaro";
  std::filesystem::path crt_ = folder_ / "identity.crt";
  std::filesystem::path key_ = folder_ / "identity.key";
};

TEST_F(IdentityFilesTest, FirstStartWritesACertificateOpensslReadsAsSpecifiedOut) {
  auto identity = load_or_create_identity_in(folder_, "alpha");
  ASSERT_TRUE(identity) << identity.error().chain_text();

  const std::string text = run("openssl x509 -inform DER -noout -text -in " + crt_.string());
  ASSERT_FALSE(text.empty()) << "openssl could not read identity.crt";
  EXPECT_NE(text.find("Subject: CN = Velkaro on alpha\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Issuer: CN = Velkaro on alpha\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Not Before: Jan  1 00:00:00 1975 GMT"), std::string::npos) << text;
  EXPECT_NE(text.find("Not After : Jan  1 00:00:00 4000 GMT"), std::string::npos) << text;
  EXPECT_NE(text.find("ASN1 OID: prime256v1"), std::string::npos) << text;
  EXPECT_NE(text.find("Signature Algorithm: ecdsa-with-SHA256"), std::string::npos) << text;
  EXPECT_NE(text.find("X509v3 Subject Alternative Name: \n                DNS:velkaro\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("CA:TRUE"), std::string::npos);
  EXPECT_EQ(text.find("Key Usage"), std::string::npos);

  // The key is PKCS#8 DER, belongs to the certificate and is readable by its owner only.
  EXPECT_FALSE(run("openssl pkey -inform DER -in " + key_.string() + " -noout").empty() &&
               run("openssl pkey -inform DER -in " + key_.string() + " -pubout").empty());
  EXPECT_EQ(run("openssl pkey -inform DER -in " + key_.string() + " -pubout"),
            run("openssl x509 -inform DER -in " + crt_.string() + " -noout -pubkey"));
  const auto key_der = read_bytes(key_);
  ASSERT_GT(key_der.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(key_der[0]), 0x30);  // a DER sequence, no PEM armour
  struct stat st {};
  ASSERT_EQ(::stat(key_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(IdentityFilesTest, FingerprintIsTheSha256OfTheCertificateAndStableAcrossRestarts) {
  auto first = load_or_create_identity_in(folder_, "alpha");
  ASSERT_TRUE(first);
  const auto crt_before = read_bytes(crt_);
  const auto key_before = read_bytes(key_);

  auto second = load_or_create_identity_in(folder_, "another name");
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)->fingerprint, (*first)->fingerprint);
  EXPECT_EQ(read_bytes(crt_), crt_before);
  EXPECT_EQ(read_bytes(key_), key_before);

  const std::string dgst = run("openssl dgst -sha256 -r " + crt_.string());
  ASSERT_GE(dgst.size(), 64u);
  EXPECT_EQ((*first)->fingerprint, dgst.substr(0, 64));
  EXPECT_EQ((*first)->fingerprint.size(), 64u);
  EXPECT_EQ((*first)->fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(IdentityFilesTest, ACertificateWithoutItsKeyIsReplacedByANewIdentity) {
  auto first = load_or_create_identity_in(folder_, "alpha");
  ASSERT_TRUE(first);
  std::filesystem::remove(key_);
  auto second = load_or_create_identity_in(folder_, "alpha");
  ASSERT_TRUE(second);
  EXPECT_NE((*second)->fingerprint, (*first)->fingerprint);
  EXPECT_EQ((*second)->fingerprint, certificate_fingerprint(read_bytes(crt_)));
  EXPECT_TRUE(std::filesystem::exists(key_));
}

// The old certificate is kept aside, and so is a key that could not be read
// (a folder stands in for one, so that root cannot read it either).
TEST_F(IdentityFilesTest, FilesThatCouldNotBeReadAreMovedAsideBeforeANewIdentity) {
  auto first = load_or_create_identity_in(folder_, "alpha");
  ASSERT_TRUE(first);
  const auto crt_before = read_bytes(crt_);
  std::filesystem::remove(key_);
  ASSERT_TRUE(runtime::write_file_atomically(key_ / "inside", "kept"));
  auto second = load_or_create_identity_in(folder_, "alpha");
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(read_bytes(folder_ / "identity.key.bad" / "inside"), "kept");
  EXPECT_EQ(read_bytes(folder_ / "identity.crt.bad"), crt_before);
  EXPECT_EQ((*second)->fingerprint, certificate_fingerprint(read_bytes(crt_)));
}

TEST_F(IdentityFilesTest, AnUnusableKeyFailsAndLeavesBothFilesAsTheyWere) {
  ASSERT_TRUE(load_or_create_identity_in(folder_, "alpha"));
  ASSERT_TRUE(runtime::write_file_atomically(key_, "not a key at all"));
  const auto crt_before = read_bytes(crt_);

  auto identity = load_or_create_identity_in(folder_, "alpha");
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().text(), "unusable key");
  EXPECT_EQ(read_bytes(key_), "not a key at all");
  EXPECT_EQ(read_bytes(crt_), crt_before);
}

TEST_F(IdentityFilesTest, AKeyOfAnotherCertificateIsUnusable) {
  auto a = make_identity_files("a");
  auto b = make_identity_files("b");
  ASSERT_TRUE(a && b);
  auto identity = identity_from_der(a->certificate, b->key);
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().text(), "unusable key");
}

TEST(LoadOrCreateIdentityTest, UsesTheConfigurationFolder) {
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  auto identity = load_or_create_identity("alpha");
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(identity) << identity.error().chain_text();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "velkaro" / "identity.crt"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "velkaro" / "identity.key"));
}

}  // namespace
}  // namespace velkaro::daemon::security
