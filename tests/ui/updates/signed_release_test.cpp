#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ipc/json/text_reader.hpp"
#include "test_signer.hpp"
#include "ui/updates/minisign.hpp"
#include "ui/updates/signed_release.hpp"

namespace velkaro::ui::updates {
namespace {

namespace json = ipc::json;
using testing::base64;
using testing::json_of;
using testing::manifest_json;
using testing::TestSigner;

json::Value plugin_settings_with(json::Value pubkey) {
  json::Value::Object updater;
  updater.push_back({"pubkey", std::move(pubkey)});
  json::Value::Object plugins;
  plugins.push_back({"updater", json::Value::object(std::move(updater))});
  return json::Value::object(std::move(plugins));
}

class SignedRelease : public ::testing::Test {
 protected:
  static constexpr std::string_view kRelease =
      R"({"version":"1.2.0","channel":"stable","withdraw_below":"1.0.0","signed_at":7})";

  MinisignPublicKey key() {
    auto k = load_updater_key(
        plugin_settings_with(json::Value::string(base64(signer_.public_key_text()))));
    EXPECT_TRUE(k) << k.error().text();
    return *k;
  }

  // The manifest with `release` signed by `by` and `shown` as the release
  // text it carries.
  std::string manifest(std::string_view shown, std::string_view signed_text, const TestSigner& by,
                       std::string_view algorithm = "ED", std::string_view offered = "1.2.0") {
    return manifest_json(offered, shown, base64(by.signature_text(signed_text, algorithm)));
  }
  std::string manifest(std::string_view release, std::string_view offered = "1.2.0") {
    return manifest(release, release, signer_, "ED", offered);
  }

  Result<json::Value> check(const std::string& manifest_text, std::string_view offered = "1.2.0",
                            bool follows_beta = false) {
    return check_signed_release(json_of(manifest_text), offered, key(), follows_beta);
  }

  TestSigner signer_;
  TestSigner other_;
};

TEST_F(SignedRelease, AcceptsBothSignatureFormsAndReturnsTheTextAsSigned) {
  for (std::string_view algorithm : {"ED", "Ed"}) {
    auto release = check(manifest(kRelease, kRelease, signer_, algorithm));
    ASSERT_TRUE(release) << algorithm << ": " << release.error().text();
    EXPECT_EQ(json::to_compact(*release), kRelease);
  }
}

TEST_F(SignedRelease, RefusesWhatTheKeyDidNotSign) {
  const std::string edited_comment = [&] {
    // The trusted comment changed after signing: the global signature fails.
    auto sig = signer_.signature_text(kRelease, "ED", "timestamp:1\tversion:1.2.0");
    sig.replace(sig.find("version:1.2.0"), 13, "version:9.9.9");
    return manifest_json("1.2.0", kRelease, base64(sig));
  }();
  TestSigner swapped;  // another key's signature under this key's id
  swapped.set_key_id(signer_.key_id());
  const std::string reserialised =
      R"({ "version": "1.2.0", "channel": "stable", "withdraw_below": "1.0.0", "signed_at": 7 })";
  const std::string bad = "the signature does not match: The signature verification failed";
  struct Case {
    const char* what;
    std::string manifest;
    std::string error;
  } cases[] = {
      {"re-serialised text", manifest(reserialised, kRelease, signer_), bad},
      {"one byte changed",
       manifest(R"({"version":"1.2.0","channel":"stable","withdraw_below":"1.0.1","signed_at":7})",
                kRelease, signer_),
       bad},
      {"edited trusted comment", edited_comment, bad},
      {"swapped key id", manifest(kRelease, kRelease, swapped), bad},
      {"another key", manifest(kRelease, kRelease, other_),
       "the signature does not match: The signature was created with a different key than the "
       "one provided"},
  };
  for (const auto& c : cases) {
    auto release = check(c.manifest);
    ASSERT_FALSE(release) << c.what;
    EXPECT_EQ(release.error().text(), c.error) << c.what;
  }
}

TEST_F(SignedRelease, RefusesHostileManifestsWithTheirStep) {
  const std::string sig = base64(signer_.signature_text(kRelease));
  const std::string sig_lines = signer_.signature_text(kRelease);
  // The test signer signs the data itself under any tag but "ED".
  const auto sig_with_algorithm = [&](std::string_view algorithm) {
    return base64(signer_.signature_text(kRelease, algorithm));
  };
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    const char* what;
    std::string manifest;
    std::string error;  // the text's beginning (the reader's place may follow)
  } cases[] = {
      {"release not a string",
       R"({"version":"1.2.0","release":{"version":"1.2.0"},"release_signature":")" + sig + "\"}",
       "the manifest has no release"},
      {"no release_signature", R"({"version":"1.2.0","release":"{}"})",
       "the manifest has no release_signature"},
      {"release_signature a number", R"({"version":"1.2.0","release":"{}","release_signature":5})",
       "the manifest has no release_signature"},
      {"spaces inside the signature",
       manifest_json("1.2.0", kRelease, sig.substr(0, 20) + " " + sig.substr(20)), "not base64: "},
      {"stray bits", manifest_json("1.2.0", kRelease, sig.substr(0, sig.size() - 2) + "B="),
       "not base64: "},
      {"signature of three lines",
       manifest_json("1.2.0", kRelease,
                     base64(sig_lines.substr(0, sig_lines.rfind('\n', sig_lines.size() - 2) + 1))),
       "unreadable signature: Invalid encoding in minisign data"},
      {"unknown signature algorithm", manifest_json("1.2.0", kRelease, sig_with_algorithm("EX")),
       "unreadable signature: This signature algorithm is not supported by this implementation"},
      {"release followed by garbage", manifest(std::string(kRelease) + "x"),
       "unreadable release: trailing characters at line 1 column 78"},
      {"release nested 200 deep", manifest(deep), "unreadable release: recursion limit exceeded"},
      {"release not JSON", manifest("version 1.2.0"), "unreadable release: "},
  };
  for (const auto& c : cases) {
    auto release = check(c.manifest);
    ASSERT_FALSE(release) << c.what;
    EXPECT_TRUE(release.error().text().starts_with(c.error))
        << c.what << ": " << release.error().text();
  }
}

TEST_F(SignedRelease, AcceptsWhiteSpaceAroundTheSignature) {
  const std::string sig = base64(signer_.signature_text(kRelease));
  auto release = check(manifest_json("1.2.0", kRelease, "\r\n  " + sig + "\n\n"));
  EXPECT_TRUE(release) << release.error().text();
}

TEST_F(SignedRelease, NeedsTheOfferedVersionInEveryPart) {
  const std::string forty(40, '7');
  struct Case {
    std::string offered;
    std::string release;
    std::string error;  // empty: accepted
  } cases[] = {
      {"1.2.0", R"({"version":"1.2.0+build.5"})",
       "the manifest offers 1.2.0, its signed release is 1.2.0+build.5"},
      {"1.2.0", R"({"channel":"stable"})", "the manifest offers 1.2.0, its signed release is "},
      {"1.2.0", R"({"version":120})", "the manifest offers 1.2.0, its signed release is "},
      {"v1.2.3", R"({"version":"v1.2.3"})",
       "the manifest offers v1.2.3, its signed release is v1.2.3"},
      {"01.2.3", R"({"version":"01.2.3"})",
       "the manifest offers 01.2.3, its signed release is 01.2.3"},
      {forty + ".0.0", R"({"version":")" + forty + R"(.0.0"})",
       "the manifest offers " + forty + ".0.0, its signed release is " + forty + ".0.0"},
      {"1.2.3-" + forty, R"({"version":"1.2.3-)" + forty + R"("})", ""},
      {"1.2.0+build.5", R"({"version":"1.2.0+build.5"})", ""},
  };
  for (const auto& c : cases) {
    auto release = check(manifest(c.release, c.offered), c.offered);
    if (c.error.empty()) {
      EXPECT_TRUE(release) << c.release << ": " << release.error().text();
    } else {
      ASSERT_FALSE(release) << c.release;
      EXPECT_EQ(release.error().text(), c.error);
    }
  }
}

TEST_F(SignedRelease, FollowsOnlyTheChannelsOfItsFeed) {
  struct Case {
    std::string channel_member;  // inserted after the version
    bool from_stable;
    bool from_beta;
  } cases[] = {
      {"", true, true},
      {R"(,"channel":7)", true, true},
      {R"(,"channel":"stable")", true, true},
      {R"(,"channel":"beta")", false, true},
      {R"(,"channel":"Beta")", false, false},
      {R"(,"channel":" beta")", false, false},
      {R"(,"channel":"nightly")", false, false},
  };
  for (const auto& c : cases) {
    const std::string release = R"({"version":"1.2.0")" + c.channel_member + "}";
    for (bool beta : {false, true}) {
      auto result = check(manifest(release), "1.2.0", beta);
      EXPECT_EQ(result.has_value(), beta ? c.from_beta : c.from_stable)
          << release << (beta ? " from the beta feed" : " from the stable feed");
      if (!result) {
        const auto value = json_of(release);
        const auto& member = find_member(value, "channel")->as_string();
        EXPECT_EQ(result.error().text(),
                  "it was released to the " + member + " channel, which this app does not follow");
      }
    }
  }
}

TEST(UpdaterKey, LoadsOnlyAReadableStringKey) {
  TestSigner signer;
  const std::string good = base64(signer.public_key_text());
  struct Case {
    const char* what;
    json::Value plugins;
    std::string error;  // empty: loads; else the text or its beginning up to ": "
  } cases[] = {
      {"the key", plugin_settings_with(json::Value::string(good)), ""},
      {"the key in white space", plugin_settings_with(json::Value::string(" " + good + "\n")), ""},
      {"no plugin settings", json::Value(), "the app has no updater key"},
      {"no updater", json_of(R"({"shell":{}})"), "the app has no updater key"},
      {"no pubkey", json_of(R"({"updater":{"active":true}})"), "the app has no updater key"},
      {"pubkey a number", plugin_settings_with(json::Value::unsigned_integer(5)),
       "the app has no updater key"},
      {"pubkey empty, as a build without a key has it",
       plugin_settings_with(json::Value::string("")), "the app has no updater key"},
      {"pubkey not base64", plugin_settings_with(json::Value::string("no key")), "not base64: "},
      {"pubkey not text", plugin_settings_with(json::Value::string("/w==")), "not text: "},
      {"pubkey one line", plugin_settings_with(json::Value::string(base64("RWQ=\n"))),
       "unreadable updater key: Invalid encoding in minisign data"},
      {"pubkey of another algorithm",
       plugin_settings_with(json::Value::string(base64(signer.public_key_text("EX")))),
       "unreadable updater key: Unexpected signature algorithm"},
  };
  for (const auto& c : cases) {
    auto key = load_updater_key(c.plugins);
    if (c.error.empty()) {
      EXPECT_TRUE(key) << c.what << ": " << key.error().text();
    } else {
      ASSERT_FALSE(key) << c.what;
      EXPECT_TRUE(key.error().text().starts_with(c.error)) << c.what << ": " << key.error().text();
      if (!c.error.ends_with(": ")) {
        EXPECT_EQ(key.error().text(), c.error) << c.what;
      }
    }
  }
}

TEST(Minisign, ReadsTheVersionFieldOfTheTrustedComment) {
  TestSigner signer;
  struct Case {
    std::string comment;
    std::optional<std::string> version;
  } cases[] = {
      {"timestamp:1\tfile:app.msi\tversion:1.2.0", "1.2.0"},
      {"version:1.2.0+build.5", "1.2.0+build.5"},
      {"timestamp:1\tfile:app.msi", std::nullopt},
      {"timestamp:1 version:1.2.0", std::nullopt},  // a field is tab-separated
  };
  for (const auto& c : cases) {
    auto sig = read_minisign_signature(signer.signature_text("data", "ED", c.comment));
    ASSERT_TRUE(sig) << c.comment;
    EXPECT_EQ(trusted_comment_field(*sig, "version:"), c.version) << c.comment;
  }
}

}  // namespace
}  // namespace velkaro::ui::updates
