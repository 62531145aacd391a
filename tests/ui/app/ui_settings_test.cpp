#include "ui/app/ui_settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ipc/json/text_reader.hpp"
#include "ui/app/license_text.hpp"

namespace velkaro::ui::app {
namespace {

namespace json = ipc::json;

// The settings file as the program writes it, byte for byte: two spaces a
// level, members in their fixed order, every policy member, no final line
// break.
constexpr std::string_view kGolden = R"({
  "daemonLifecycle": "runInBackground",
  "autoInstallUpdates": false,
  "betaUpdates": true,
  "machineNames": {
    "m1": "Desk",
    "machine-7": "Säge \"2\""
  },
  "updatePolicy": {
    "forceUpdateBelow": null,
    "withdrawBelow": "0.9.0",
    "downloadUrl": null,
    "release": "1.0.0",
    "signedAt": 1700000000
  }
})";

constexpr std::string_view kDefaults = R"({
  "daemonLifecycle": "shutdownWithApp",
  "autoInstallUpdates": true,
  "betaUpdates": false,
  "machineNames": {},
  "updatePolicy": {
    "forceUpdateBelow": null,
    "withdrawBelow": null,
    "downloadUrl": null,
    "release": null,
    "signedAt": null
  }
})";

UiBackendSettings golden_settings() {
  UiBackendSettings s;
  s.daemon_lifecycle = DaemonLifecycleMode::kRunInBackground;
  s.auto_install_updates = false;
  s.beta_updates = true;
  s.machine_names = {{"machine-7", "Säge \"2\""}, {"m1", "Desk"}};
  s.update_policy.withdraw_below = "0.9.0";
  s.update_policy.release = "1.0.0";
  s.update_policy.signed_at = 1700000000;
  return s;
}

TEST(UiSettingsText, IsTheIndentedFormInFixedOrderAndReadsBack) {
  EXPECT_EQ(ui_settings_text(UiBackendSettings{}), kDefaults);
  EXPECT_EQ(ui_settings_text(golden_settings()), kGolden);
  EXPECT_EQ(ui_settings_json(UiBackendSettings{}),
            R"({"daemonLifecycle":"shutdownWithApp","autoInstallUpdates":true,)"
            R"("betaUpdates":false,"machineNames":{},"updatePolicy":{"forceUpdateBelow":null,)"
            R"("withdrawBelow":null,"downloadUrl":null,"release":null,"signedAt":null}})");
  auto back = parse_ui_settings(kGolden);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, golden_settings());
}

struct ReadCase {
  std::string name;
  std::string text;
  std::function<void(UiBackendSettings&)> expected;  // applied to the defaults
};

class UiSettingsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(UiSettingsRead, TakesWhatTheFileGivesAndDefaultsTheRest) {
  const auto& c = GetParam();
  UiBackendSettings expected;
  c.expected(expected);
  auto read = parse_ui_settings(c.text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UiSettingsRead,
    ::testing::Values(
        ReadCase{"EmptyObject", "{}", [](UiBackendSettings&) {}},
        ReadCase{"OnlyBeta", R"({"betaUpdates": true})",
                 [](UiBackendSettings& s) { s.beta_updates = true; }},
        ReadCase{"ShortArray", R"(["runInBackground"])",
                 [](UiBackendSettings& s) {
                   s.daemon_lifecycle = DaemonLifecycleMode::kRunInBackground;
                 }},
        ReadCase{"WholeArray",
                 R"(["shutdownWithApp", false, true, {"a": "A"}, {"release": "2.0.0"}])",
                 [](UiBackendSettings& s) {
                   s.auto_install_updates = false;
                   s.beta_updates = true;
                   s.machine_names = {{"a", "A"}};
                   s.update_policy.release = "2.0.0";
                 }},
        ReadCase{"LifecycleAsObject", R"({"daemonLifecycle": {"runInBackground": null}})",
                 [](UiBackendSettings& s) {
                   s.daemon_lifecycle = DaemonLifecycleMode::kRunInBackground;
                 }},
        ReadCase{"UnknownKeysSkipped",
                 R"({"theme": {"dark": [1, 2]}, "updatePolicy": {"colour": 1, "signedAt": 5}})",
                 [](UiBackendSettings& s) { s.update_policy.signed_at = 5; }},
        ReadCase{"RepeatedNameLaterWins", R"({"machineNames": {"m": "old", "m": "new"}})",
                 [](UiBackendSettings& s) {
                   s.machine_names = {{"m", "new"}};
                 }},
        ReadCase{"NullPolicyMembers", R"({"updatePolicy": {"release": null, "signedAt": null}})",
                 [](UiBackendSettings&) {}}),
    [](const auto& info) { return info.param.name; });

struct FaultCase {
  std::string name;
  std::string text;
  std::string error_part;  // a piece of the error text
};

class UiSettingsFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UiSettingsFault, FailsTheWholeRecord) {
  const auto& c = GetParam();
  auto read = parse_ui_settings(c.text);
  ASSERT_FALSE(read) << c.text;
  EXPECT_NE(read.error().text().find(c.error_part), std::string::npos) << read.error().text();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UiSettingsFault,
    ::testing::Values(
        FaultCase{"OtherLifecycle", R"({"betaUpdates": true, "daemonLifecycle": "sometimes"})",
                  "unknown variant `sometimes`"},
        FaultCase{"LifecycleObjectWithValue", R"({"daemonLifecycle": {"runInBackground": 1}})",
                  "invalid type"},
        FaultCase{"RepeatedKey", R"({"autoInstallUpdates": true, "autoInstallUpdates": false})",
                  "duplicate field `autoInstallUpdates`"},
        FaultCase{"RepeatedPolicyKey", R"({"updatePolicy": {"release": "1", "release": "2"}})",
                  "duplicate field `release`"},
        FaultCase{"NegativeSignedAt", R"({"updatePolicy": {"signedAt": -1}})", "invalid value"},
        FaultCase{"FractionalSignedAt", R"({"updatePolicy": {"signedAt": 1.5}})", "invalid type"},
        FaultCase{"NameNotText", R"({"machineNames": {"m": 3}})", "invalid type"},
        FaultCase{"FlagAsText", R"({"betaUpdates": "true"})", "invalid type"},
        FaultCase{"SixElements", R"(["shutdownWithApp", true, false, {}, {}, 1])",
                  "invalid length 6"},
        FaultCase{"NotAnObject", "true", "struct UiBackendSettings"},
        FaultCase{"NotJson", "{\"betaUpdates\": tru}", "line 1"}, FaultCase{"Empty", "", "EOF"},
        FaultCase{"TrailingText", "{} {}", "trailing characters"}),
    [](const auto& info) { return info.param.name; });

TEST(LicenseTextArgument, TakesTheTwoNamesAndRefusesOthersNamingBoth) {
  const auto read = [](std::string_view text) {
    auto v = json::parse_json(text);
    EXPECT_TRUE(v);
    return json::Codec<LicenseText>::from_value(*v);
  };
  EXPECT_EQ(read(R"("velkaro")"), LicenseText::kVelkaro);
  EXPECT_EQ(read(R"("thirdParty")"), LicenseText::kThirdParty);
  EXPECT_EQ(license_file_name(LicenseText::kVelkaro), "LICENSE.txt");
  EXPECT_EQ(license_file_name(LicenseText::kThirdParty), "THIRD-PARTY-NOTICES.txt");
  for (auto text : {R"("other")", R"("Velkaro")", "7"}) {
    auto refused = read(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_NE(refused.error().text().find("`velkaro`"), std::string::npos);
    EXPECT_NE(refused.error().text().find("`thirdParty`"), std::string::npos);
  }
}

}  // namespace
}  // namespace velkaro::ui::app
