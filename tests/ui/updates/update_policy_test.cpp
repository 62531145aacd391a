#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc/json/text_reader.hpp"
#include "test_signer.hpp"
#include "ui/updates/policy_actions.hpp"
#include "ui/updates/update_policy.hpp"
#include "ui/updates/updates.hpp"
#include "ui/updates/web_address.hpp"

namespace velkaro::ui::updates {
namespace {

namespace json = ipc::json;
using testing::json_of;

UpdatePolicy rules(std::optional<std::string> withdraw, std::optional<std::string> force) {
  UpdatePolicy p;
  p.withdraw_below = std::move(withdraw);
  p.force_update_below = std::move(force);
  return p;
}

TEST(UpdatePolicyRules, DecideTheSupportOfThisVersion) {
  struct Case {
    std::string current;
    UpdatePolicy policy;
    UpdateSupport support;
  } cases[] = {
      {"0.9.6", rules("0.9.7", "1.0.0"), UpdateSupport::kWithdrawn},
      {"0.9.6", rules(std::nullopt, "0.9.7"), UpdateSupport::kUpdateRequired},
      {"0.9.6", rules("0.9.6", std::nullopt), UpdateSupport::kSupported},
      {"1.0.0-beta.2", rules("1.0.0", std::nullopt), UpdateSupport::kWithdrawn},
      {"1.0.0-beta.2", rules(std::nullopt, "1.0.0-beta.11"), UpdateSupport::kUpdateRequired},
      {"0.9.6", rules("not a version", "v1.0.0"), UpdateSupport::kSupported},
      {"0.9.6", UpdatePolicy{}, UpdateSupport::kSupported},
  };
  for (const auto& c : cases) {
    UpdateStatus status;
    status.current_version = c.current;
    status.support = UpdateSupport::kWithdrawn;  // whatever it was before
    apply_policy_to_status(status, c.policy);
    EXPECT_EQ(status.support, c.support) << c.current << " " << update_policy_json(c.policy);
  }
}

TEST(UpdatePolicyRules, DownloadPageComesFromThePolicyAlone) {
  UpdateStatus status;
  status.current_version = "0.9.6";
  status.download_url = "https://old.invalid/";
  UpdatePolicy policy;
  apply_policy_to_status(status, policy);
  EXPECT_EQ(status.download_url, std::nullopt);
  policy.download_url = "https://new.invalid/";
  apply_policy_to_status(status, policy);
  EXPECT_EQ(status.download_url, "https://new.invalid/");
}

TEST(PolicyFromRelease, KeepsOnlyRulesThatCanApply) {
  struct Case {
    std::string release;
    std::string offered;
    std::string policy;
  } cases[] = {
      {R"({"withdraw_below":"1.3.0","force_update_below":"1.2.0"})", "1.2.0",
       R"({"forceUpdateBelow":"1.2.0","withdrawBelow":null,"downloadUrl":null,"release":"1.2.0","signedAt":null})"},
      {R"({"force_update_below":"  ","withdraw_below":"\u2003"})", "1.2.0",
       R"({"forceUpdateBelow":null,"withdrawBelow":null,"downloadUrl":null,"release":"1.2.0","signedAt":null})"},
      {R"({"force_update_below":" 1.1.0\n","withdraw_below":"someday","download_url":" https://d.invalid/ "})",
       "1.2.0",
       R"({"forceUpdateBelow":"1.1.0","withdrawBelow":"someday","downloadUrl":"https://d.invalid/","release":"1.2.0","signedAt":null})"},
      {R"({"force_update_below":1,"download_url":"","signed_at":18446744073709551615})", "2.0.0",
       R"({"forceUpdateBelow":null,"withdrawBelow":null,"downloadUrl":null,"release":"2.0.0","signedAt":18446744073709551615})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_policy_json(policy_from_release(json_of(c.release), c.offered)), c.policy)
        << c.release;
  }
}

TEST(PolicyFromRelease, TakesOnlyAnUnsigned64BitIntegerAsSigningTime) {
  for (std::string text : {"-1", "1.5", "1e30", "18446744073709551616", "\"5\"", "null"}) {
    const auto policy = policy_from_release(json_of(R"({"signed_at":)" + text + "}"), "1.0.0");
    EXPECT_EQ(policy.signed_at, std::nullopt) << text;
  }
  EXPECT_EQ(policy_from_release(json_of(R"({"signed_at":0})"), "1.0.0").signed_at, 0u);
}

TEST(ReplayGuard, RefusesOnlyOlderRules) {
  const auto policy = [](std::optional<std::string> release, std::optional<std::uint64_t> at) {
    UpdatePolicy p;
    p.release = std::move(release);
    p.signed_at = at;
    return p;
  };
  struct Case {
    const char* what;
    UpdatePolicy fresh;
    UpdatePolicy followed;
    bool replayed;
  } cases[] = {
      {"signed one lower", policy("1.2.0", 4), policy("1.2.0", 5), true},
      {"no time against one", policy("1.2.0", std::nullopt), policy("1.2.0", 5), true},
      {"same time", policy("1.2.0", 5), policy("1.2.0", 5), false},
      {"later time", policy("1.2.0", 6), policy("1.2.0", 5), false},
      {"no followed time", policy("1.2.0", std::nullopt), policy("1.2.0", std::nullopt), false},
      {"older release", policy("1.1.9", 9), policy("1.2.0", 5), true},
      {"older only by build", policy("1.2.0", 9), policy("1.2.0+build.1", 5), true},
      {"newer release, older time", policy("1.2.1", 1), policy("1.2.0", 5), false},
      {"fresh installation", policy("0.1.0", 1), policy(std::nullopt, std::nullopt), false},
      {"unreadable release", policy("v1.0.0", 1), policy("1.2.0", 5), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_replayed_policy(c.fresh, c.followed), c.replayed) << c.what;
  }
}

class FixedSetting : public UpdateSettingsFile {
 public:
  explicit FixedSetting(bool on) : on_(on) {}
  bool load_auto_install_setting() override {
    ++reads;
    return on_;
  }
  bool load_beta_updates_setting() override { return false; }
  Result<void> save_beta_updates_setting(bool) override { return {}; }
  Result<void> store_update_policy(const UpdatePolicy&) override { return {}; }
  int reads = 0;

 private:
  bool on_;
};

TEST(AutoInstall, WaitsForTheUserWhereTheRulesSay) {
  struct Case {
    bool setting;
    UpdateSupport support;
    std::optional<std::string> offered;
    bool installs;
  } cases[] = {
      {false, UpdateSupport::kSupported, "1.3.0", false},
      {false, UpdateSupport::kUpdateRequired, "1.3.0", true},
      {false, UpdateSupport::kWithdrawn, "1.3.0", true},
      {false, UpdateSupport::kUpdateRequired, "2.0.0", false},
      {true, UpdateSupport::kSupported, "1.3.0", true},
      {true, UpdateSupport::kSupported, "1.2.3-beta.1", true},
      {true, UpdateSupport::kSupported, "2.0.0", false},
      {true, UpdateSupport::kWithdrawn, "2.0.0-rc.1", false},
      {true, UpdateSupport::kSupported, "v1.3.0", false},
      {true, UpdateSupport::kSupported, std::nullopt, false},
  };
  for (const auto& c : cases) {
    UpdateStatus status;
    status.current_version = "1.2.0";
    status.support = c.support;
    if (c.offered) status.available = UpdateOffer{*c.offered, std::nullopt};
    FixedSetting setting(c.setting);
    EXPECT_EQ(should_auto_install(status, setting), c.installs)
        << c.setting << " " << static_cast<int>(c.support) << " " << c.offered.value_or("none");
  }
}

TEST(AutoInstall, ReadsTheSettingAtEachCall) {
  UpdateStatus status;
  status.current_version = "1.2.0";
  status.available = UpdateOffer{"1.3.0", std::nullopt};
  FixedSetting setting(true);
  should_auto_install(status, setting);
  should_auto_install(status, setting);
  EXPECT_EQ(setting.reads, 2);
}

TEST(WithdrawnError, RefusesTheDaemonOnlyWhileWithdrawn) {
  EXPECT_EQ(withdrawn_error(nullptr), std::nullopt);
  const auto supported = new_update_state("0.9.6", rules("0.9.6", "0.9.7"), "");
  EXPECT_EQ(withdrawn_error(supported.get()), std::nullopt);
  const auto withdrawn = new_update_state("0.9.6", rules("0.9.7", std::nullopt), "");
  EXPECT_EQ(withdrawn_error(withdrawn.get()),
            "Velkaro 0.9.6 has been withdrawn. The background service starts again once a newer "
            "version is installed.");
}

class RecordingOpener : public shell::AddressOpener {
 public:
  Result<void> open_address(std::string_view address) override {
    opened.emplace_back(address);
    if (failure) return fail(*failure);
    return {};
  }
  std::vector<std::string> opened;
  std::optional<std::string> failure;
};

TEST(DownloadPage, OpensOnlyHttpsAddressesInNormalisedForm) {
  struct Case {
    std::optional<std::string> stored;
    std::string error;      // empty: opened
    std::string opened_as;  // what the opener receives
  } cases[] = {
      {"HTTPS://Example.invalid/a", "", "https://example.invalid/a"},
      {"https://example.invalid:443/a/./b/../c?q=1 2#top", "",
       "https://example.invalid/a/c?q=1%202#top"},
      {"  https://example.invalid  ", "", "https://example.invalid/"},
      {std::nullopt, "No download page is known", ""},
      {"javascript:alert(1)", "The download page javascript:alert(1) is not an https address", ""},
      {"file:///C:/Windows/system32/calc.exe",
       "The download page file:///C:/Windows/system32/calc.exe is not an https address", ""},
      {"http://example.invalid/",
       "The download page http://example.invalid/ is not an https address", ""},
      {"not an address", "Invalid download page not an address: ", ""},
      {"https://", "Invalid download page https://: ", ""},
      {"https://exa mple.invalid/", "Invalid download page https://exa mple.invalid/: ", ""},
      {"https://example.invalid:99999/",
       "Invalid download page https://example.invalid:99999/: ", ""},
  };
  for (const auto& c : cases) {
    UpdatePolicy policy;
    policy.download_url = c.stored;
    const auto updates = new_update_state("0.9.6", policy, "");
    RecordingOpener opener;
    auto opened = resolve_download_page(*updates, opener);
    if (c.error.empty()) {
      ASSERT_TRUE(opened) << *c.stored << ": " << opened.error().text();
      EXPECT_EQ(opener.opened, std::vector<std::string>{c.opened_as});
    } else {
      ASSERT_FALSE(opened) << c.stored.value_or("none");
      EXPECT_TRUE(opened.error().text().starts_with(c.error)) << opened.error().text();
      EXPECT_TRUE(opener.opened.empty());
    }
  }
}

TEST(DownloadPage, ReportsAFailedOpen) {
  UpdatePolicy policy;
  policy.download_url = "https://example.invalid/";
  const auto updates = new_update_state("0.9.6", policy, "");
  RecordingOpener opener;
  opener.failure = "no browser";
  auto opened = resolve_download_page(*updates, opener);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "Could not open https://example.invalid/: no browser");
}

TEST(WebAddress, NormalisesHostsTheWayBrowsersDo) {
  struct Case {
    std::string text;
    std::string href;  // empty: refused
  } cases[] = {
      {"https://a.invalid", "https://a.invalid/"},
      {"https://user:pw@A.invalid:8443/x", "https://user:pw@a.invalid:8443/x"},
      {"https:\\\\a.invalid\\x\\y", "https://a.invalid/x/y"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://192.168.0.1./", "https://192.168.0.1/"},
      {"https://[0:0:0:0:0:0:0:1]/", "https://[::1]/"},
      {"https://[2001:DB8::1:0:0:1]/", "https://[2001:db8::1:0:0:1]/"},
      {"https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/"},
      {"https://a.invalid/%7e/\xc3\xa4", "https://a.invalid/%7e/%C3%A4"},
      {"https://a.invalid/%2e%2E/b", "https://a.invalid/b"},
      {"https://256.0.0.1/", ""},
      {"https://1.2.3.4.5/", ""},
      {"https://[::1/", ""},
      {"https://[1::2::3]/", ""},
      {"https://a<b.invalid/", ""},
      {"https://b\xc3\xa4r.invalid/", ""},
      {"://a.invalid", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto address = parse_web_address(c.text);
    if (c.href.empty()) {
      EXPECT_FALSE(address) << c.text << " read as " << (address ? address->href : "");
    } else {
      ASSERT_TRUE(address) << c.text << ": " << address.error().text();
      EXPECT_EQ(address->href, c.href) << c.text;
      EXPECT_EQ(address->scheme, "https");
    }
  }
}

}  // namespace
}  // namespace velkaro::ui::updates
