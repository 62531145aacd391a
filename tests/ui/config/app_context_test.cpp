#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#ifdef __linux__
#include <pthread.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

#include "ipc/json/value.hpp"
#include "ui/config/app_context.hpp"
#include "ui/config/large_stack_thread.hpp"
#include "ui/updates/signed_release.hpp"
#include "ui/updates/update_source.hpp"

namespace velkaro::ui::config {
namespace {

namespace json = ipc::json;

const AppContext& context() {
  static const AppContext made = [] {
    auto c = make_app_context(embedded_page_files());
    if (!c) throw std::runtime_error(c.error().chain_text());
    return std::move(*c);
  }();
  return made;
}

const json::Value* member(const json::Value& v, std::string_view key) {
  return updates::find_member(v, key);
}

TEST(AppContext, CarriesTheIdentityAndPackage) {
  EXPECT_EQ(context().identity.product_name, "Velkaro");
  EXPECT_EQ(context().identity.main_binary_name, "Velkaro");
  EXPECT_EQ(context().identity.identifier, "app.velkaro.kvm");
  EXPECT_EQ(context().package.name, "Velkaro");
  EXPECT_EQ(context().package.package_name, "velkaro-ui");
  EXPECT_EQ(context().package.description,
            "The Velkaro application: window, tray, daemon process, login item and updates");
  EXPECT_TRUE(context().package.authors.empty());
  EXPECT_EQ(context().package.version_text, "0.9.6");
  EXPECT_EQ(context().package.version, *updates::parse_semver("0.9.6"));
  EXPECT_EQ(context().page_files, &embedded_page_files());
  EXPECT_EQ(context().permissions, &permission_table());
  EXPECT_FALSE(context().security.csp.has_value());
  EXPECT_FALSE(context().security.dev_csp.has_value());
}

TEST(AppContext, HasOneMainWindowThatStartsHidden) {
  ASSERT_EQ(context().windows.size(), 1u);
  const auto& main = context().windows[0];
  EXPECT_EQ(find_window_entry(context(), "main"), &main);
  EXPECT_EQ(find_window_entry(context(), "copy-progress"), nullptr);
  EXPECT_EQ(main.label, "main");
  EXPECT_FALSE(main.create_at_start);
  EXPECT_EQ(main.content, "index.html");
  if (!embedded_page_files().entries.empty()) {
    EXPECT_NE(find_page_file(embedded_page_files(), "/" + std::string(main.content)), nullptr);
  }
  EXPECT_EQ(main.title, "Velkaro");
  EXPECT_EQ(main.inner_size, (LogicalSize{1200, 800}));
  EXPECT_EQ(main.min_inner_size, (LogicalSize{900, 600}));
  EXPECT_FALSE(main.max_inner_size.has_value());
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.center);
  EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
  EXPECT_TRUE(main.decorations && main.shadow && main.focus && main.drag_drop_enabled);
  EXPECT_FALSE(main.fullscreen || main.maximized || main.transparent || main.always_on_top ||
               main.skip_taskbar || main.content_protected || main.incognito ||
               main.zoom_hotkeys_enabled || main.use_https_scheme);
  EXPECT_TRUE(main.javascript_enabled);
}

TEST(AppContext, StartsOnlyTheDaemonAsExternalProgram) {
  ASSERT_EQ(context().bundle.external_bin.size(), 1u);
  EXPECT_EQ(context().bundle.external_bin[0], "binaries/velkarod");
  EXPECT_EQ(context().bundle.icons.size(), 5u);
  EXPECT_TRUE(is_external_program(context(), "velkarod"));
  for (const auto* name : {"", "binaries/velkarod", "velkarod.exe", "velkaro", "sh", "/velkarod"}) {
    EXPECT_FALSE(is_external_program(context(), name)) << name;
  }
}

TEST(AppContext, CountsOnlyTheEmbeddedPageAsItsOwn) {
  EXPECT_TRUE(is_own_page(context(), "velkaro://app/index.html"));
  EXPECT_TRUE(is_own_page(context(), "velkaro://app/"));
  for (const auto* address : {"velkaro://app", "velkaro://apps/", "velkaro://app.evil/",
                              "https://velkaro://app/", "file:///index.html", ""}) {
    EXPECT_FALSE(is_own_page(context(), address)) << address;
  }
  // The development server counts only in a development build.
  EXPECT_EQ(is_own_page(context(), "http://localhost:3000/index.html"),
            context().build.dev_url.has_value());
  EXPECT_FALSE(is_own_page(context(), "http://localhost:3000.evil.example/"));
  EXPECT_FALSE(is_own_page(context(), "http://localhost:30000/"));
}

TEST(AppContext, CarriesTheUpdaterSettingsAsTheUpdatesCoreReadsThem) {
  const auto* updater = member(context().plugins, "updater");
  ASSERT_NE(updater, nullptr);
  ASSERT_EQ(context().plugins.as_object().size(), 1u);
  const auto* pubkey = member(*updater, "pubkey");
  ASSERT_NE(pubkey, nullptr);
  ASSERT_EQ(pubkey->kind(), json::Value::Kind::kString);
  EXPECT_EQ(pubkey->as_string(), updates::updater_pubkey());
  EXPECT_EQ(*member(*updater, "requireSignedVersion"), json::Value::boolean(true));
  const auto* windows = member(*updater, "windows");
  ASSERT_NE(windows, nullptr);
  EXPECT_EQ(*member(*windows, "installMode"), json::Value::string("passive"));
  if (updates::updater_pubkey().empty()) {
    const auto key = updates::load_updater_key(context().plugins);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().text(), "the app has no updater key");
  } else {
    EXPECT_TRUE(updates::load_updater_key(context().plugins).has_value());
  }
}

TEST(LargeStackThread, RunsTheWorkAndKeepsWhatItThrows) {
  int ran = 0;
  ASSERT_TRUE(run_with_stack(8u << 20, [&] { ++ran; }).has_value());
  EXPECT_EQ(ran, 1);
  const auto thrown = run_with_stack(8u << 20, [] { throw std::runtime_error("no config"); });
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error().text(), "the work on the start-up thread failed: no config");
}

#ifdef __linux__
TEST(LargeStackThread, GivesTheThreadTheStackAskedFor) {
  std::size_t stack = 0;
  ASSERT_TRUE(run_with_stack(8u << 20, [&] {
                pthread_attr_t attributes;
                ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
                pthread_attr_getstacksize(&attributes, &stack);
                pthread_attr_destroy(&attributes);
              }).has_value());
  EXPECT_GE(stack, 8u << 20);
}
#endif

#ifdef _WIN32
TEST(LargeStackThread, ReservesTheStackAskedFor) {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ASSERT_TRUE(run_with_stack(8u << 20, [&] { GetCurrentThreadStackLimits(&low, &high); }));
  EXPECT_GE(high - low, 8u << 20);
}
#endif

}  // namespace
}  // namespace velkaro::ui::config
