#include "core/platform/windows/running_apps.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::platform::windows {
namespace {

struct WindowCase {
  std::string name;
  WindowFacts window;
  bool listed;
};

class WindowFilter : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowFilter, ListsOnlyPlainVisibleTitledWindows) {
  EXPECT_EQ(is_listed_window(GetParam().window), GetParam().listed);
}

constexpr WindowFacts kPlain{false, true, false, 0, 7};

WindowFacts with(WindowFacts w, auto change) {
  change(w);
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFilter,
    ::testing::Values(
        WindowCase{"Plain", kPlain, true},
        WindowCase{"CloakedQueryFailed", with(kPlain, [](auto& w) { w.cloaked.reset(); }), true},
        WindowCase{"Cloaked", with(kPlain, [](auto& w) { w.cloaked = true; }), false},
        WindowCase{"Hidden", with(kPlain, [](auto& w) { w.visible = false; }), false},
        WindowCase{"OwnedDialog", with(kPlain, [](auto& w) { w.has_owner = true; }), false},
        WindowCase{"ToolWindow", with(kPlain, [](auto& w) { w.ex_style = 0x80 | 0x8; }), false},
        WindowCase{"OtherExStyle", with(kPlain, [](auto& w) { w.ex_style = 0x100; }), true},
        WindowCase{"Untitled", with(kPlain, [](auto& w) { w.title_length = 0; }), false}),
    [](const auto& info) { return info.param.name; });

struct ImageCase {
  std::string name;
  std::string path;
  std::optional<std::string> description;
  std::optional<RunningApp> app;
};

class AppFromImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(AppFromImage, NamesTheApplication) {
  const auto& c = GetParam();
  std::optional<std::string_view> description;
  if (c.description) description = *c.description;
  EXPECT_EQ(app_from_image(c.path, description), c.app);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppFromImage,
    ::testing::Values(ImageCase{"Description", "C:\\Windows\\Notepad.EXE", "Notepad",
                                RunningApp{"notepad.exe", "Notepad"}},
                      ImageCase{"DescriptionTrimmed", "C:\\a\\x.exe",
                                std::string(" Editor \t\0\0", 11), RunningApp{"x.exe", "Editor"}},
                      ImageCase{"NoDescription", "C:\\Tools\\Tool.exe", std::nullopt,
                                RunningApp{"tool.exe", "Tool"}},
                      ImageCase{"BlankDescription", "C:\\Tools\\Tool.exe", " \xe3\x80\x80 ",
                                RunningApp{"tool.exe", "Tool"}},
                      ImageCase{"OnlyTheLastExtension", "C:\\p\\My.App.exe", std::nullopt,
                                RunningApp{"my.app.exe", "My.App"}},
                      ImageCase{"NoExtension", "C:\\p\\Tool", std::nullopt,
                                RunningApp{"tool", "Tool"}},
                      ImageCase{"NonAsciiLowerCased", "C:\\p\\\xc3\x89T\xc3\x89.exe", std::nullopt,
                                RunningApp{"\xc3\xa9t\xc3\xa9.exe", "\xc3\x89T\xc3\x89"}},
                      ImageCase{"NoFileName", "C:\\p\\", "Whatever", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(RunningApps, FilterDropsOwnAppsAndRepeatsKeepingTheFirst) {
  const std::vector<RunningApp> found{{"editor.exe", "Editor (first window)"},
                                      {"velkaro-desktop.exe", "Velkaro"},
                                      {"app.velkaro.ui.exe", "Velkaro UI"},
                                      {"editor.exe", "Editor (second window)"},
                                      {"shell.exe", "Shell"},
                                      {"VelkaroTool.exe", "Upper-case own tool"}};
  EXPECT_EQ(
      filter_running_apps(found),
      (std::vector<RunningApp>{{"editor.exe", "Editor (first window)"}, {"shell.exe", "Shell"}}));
}

struct SortCase {
  std::string name;
  std::vector<std::string> names;
  std::vector<std::string> sorted;
};

class SortRunningApps : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortRunningApps, ByLowerCasedNameKeepingTies) {
  std::vector<RunningApp> apps;
  int i = 0;
  for (const auto& n : GetParam().names) apps.push_back({"id" + std::to_string(i++), n});
  sort_running_apps(apps);
  std::vector<std::string> names;
  for (const auto& a : apps) names.push_back(a.name);
  EXPECT_EQ(names, GetParam().sorted);
}

std::vector<std::string> many_names() {
  std::vector<std::string> v;
  for (int i = 24; i >= 0; --i) v.push_back(std::string(1, static_cast<char>('a' + i)));
  return v;
}

std::vector<std::string> many_sorted() {
  auto v = many_names();
  std::reverse(v.begin(), v.end());
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortRunningApps,
    ::testing::Values(
        SortCase{"CaseIgnored", {"beta", "Alpha", "alpha tool"}, {"Alpha", "alpha tool", "beta"}},
        SortCase{"TiesKeepOrder", {"b", "B", "a", "A"}, {"a", "A", "b", "B"}},
        SortCase{"PrefixFirst", {"Editor Pro", "editor"}, {"editor", "Editor Pro"}},
        SortCase{"NonAsciiByUtf8Bytes",
                 {"\xc3\x89"
                  "diteur",
                  "zebra", "\xd0\x91\xd1\x80\xd0\xb0\xd1\x83\xd0\xb7\xd0\xb5\xd1\x80",
                  "\xc3\xa9"
                  "cran"},
                 {"zebra",
                  "\xc3\xa9"
                  "cran",
                  "\xc3\x89"
                  "diteur",
                  "\xd0\x91\xd1\x80\xd0\xb0\xd1\x83\xd0\xb7\xd0\xb5\xd1\x80"}},
        SortCase{"LongerThanTwenty", many_names(), many_sorted()}),
    [](const auto& info) { return info.param.name; });

struct LowerCase {
  std::string name;
  std::string text;
  std::string lower;
};

class LowerCasing : public ::testing::TestWithParam<LowerCase> {};

TEST_P(LowerCasing, CoversTheCasedScripts) {
  EXPECT_EQ(lower_case(GetParam().text), GetParam().lower);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LowerCasing,
    ::testing::Values(LowerCase{"Ascii", "Notepad.EXE", "notepad.exe"},
                      LowerCase{"Latin1", "\xc3\x80\xc3\x97\xc3\x9e", "\xc3\xa0\xc3\x97\xc3\xbe"},
                      LowerCase{"LatinExtended", "\xc5\x81\xc5\xb8", "\xc5\x82\xc3\xbf"},
                      LowerCase{"DottedCapitalI", "\xc4\xb0", "i\xcc\x87"},
                      LowerCase{"Greek", "\xce\xa3\xce\x86", "\xcf\x83\xce\xac"},
                      LowerCase{"Cyrillic", "\xd0\x81\xd0\xaf", "\xd1\x91\xd1\x8f"},
                      LowerCase{"Fullwidth", "\xef\xbc\xa1", "\xef\xbd\x81"},
                      LowerCase{"InvalidBytesKept",
                                "A\xff"
                                "B",
                                "a\xff"
                                "b"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core::platform::windows
