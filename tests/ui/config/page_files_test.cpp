#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "ui/config/page_file_slot.hpp"
#include "ui/config/page_files.hpp"

namespace velkaro::ui::config {
namespace {

namespace fs = std::filesystem;

// "<p>hello</p>" as one brotli stream (made with Node's
// zlib.brotliCompressSync).
const std::string kHelloStream("\x8b\x05\x80\x3c\x70\x3e\x68\x65\x6c\x6c\x6f\x3c\x2f\x70\x3e\x03",
                               16);
constexpr std::uint64_t kHelloSize = 12;

// A table of the given entries with slots found the way the build finds
// them, so that lookups go through the real slot function.
class TestTable {
 public:
  explicit TestTable(std::vector<PageFileEntry> entries) : entries_(std::move(entries)) {
    for (std::uint64_t seed = 0;; ++seed) {
      slots_.assign(16, -1);
      bool clash = false;
      for (std::size_t i = 0; i < entries_.size() && !clash; ++i) {
        auto& slot = slots_[page_file_slot(entries_[i].key, seed, slots_.size())];
        clash = slot >= 0;
        slot = static_cast<std::int32_t>(i);
      }
      if (!clash) {
        table_ = {entries_, slots_, seed};
        return;
      }
    }
  }
  const PageFileTable& table() const { return table_; }

 private:
  std::vector<PageFileEntry> entries_;
  std::vector<std::int32_t> slots_;
  PageFileTable table_;
};

const std::string kTruncated = kHelloStream.substr(0, 9);
const std::string kFlipped = [] {
  auto s = kHelloStream;
  s[0] = static_cast<char>(s[0] ^ 0x5a);
  return s;
}();

const TestTable& damaged_table() {
  static const TestTable table({
      {"/index.html", kHelloStream, kHelloSize},
      {"/truncated.js", kTruncated, kHelloSize},
      {"/flipped.css", kFlipped, kHelloSize},
      {"/longer.svg", kHelloStream, kHelloSize + 1},
      {"/shorter.woff2", kHelloStream, kHelloSize - 1},
      {"/huge.woff", kHelloStream, 1ull << 40},
      {"/empty-stream.txt", "", kHelloSize},
  });
  return table;
}

TEST(PageFile, DecompressesAnExactKey) {
  auto file = page_file(damaged_table().table(), "/index.html");
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->has_value());
  EXPECT_EQ((*file)->bytes, "<p>hello</p>");
  EXPECT_EQ((*file)->content_type, "text/html");
}

class DamagedStreamTest : public testing::TestWithParam<std::string> {};

TEST_P(DamagedStreamTest, AnswersAnErrorThatNamesTheFile) {
  const auto file = page_file(damaged_table().table(), GetParam());
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().text(), "The page file " + GetParam() + " is damaged");
  EXPECT_EQ(file.error().causes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedStreamTest,
                         testing::Values("/truncated.js", "/flipped.css", "/longer.svg",
                                         "/shorter.woff2", "/huge.woff", "/empty-stream.txt"),
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// Keys match exactly; nothing else is ever resolved, decoded or read.
const std::vector<std::string> kHostilePaths = {"/../index.html",
                                                "//index.html",
                                                "/%2e%2e/x",
                                                "/index.html/",
                                                "/index.html?x",
                                                "/index.html#x",
                                                "index.html",
                                                "/INDEX.HTML",
                                                "/./index.html",
                                                "\\index.html",
                                                "",
                                                std::string("/index.html\0", 12),
                                                "/" + std::string(64 * 1024, 'a')};

TEST(PageFile, FindsNoHostilePath) {
  for (const auto& path : kHostilePaths) {
    for (const auto* table : {&damaged_table().table(), &embedded_page_files()}) {
      EXPECT_EQ(find_page_file(*table, path), nullptr) << path.substr(0, 40);
      const auto file = page_file(*table, path);
      ASSERT_TRUE(file.has_value()) << path.substr(0, 40);
      EXPECT_FALSE(file->has_value()) << path.substr(0, 40);
    }
  }
}

TEST(PageFile, FindsNothingInAnEmptyTable) {
  const PageFileTable empty{};
  EXPECT_EQ(find_page_file(empty, "/index.html"), nullptr);
  const auto file = page_file(empty, "/index.html");
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->has_value());
}

TEST(PageContentType, FollowsTheExtension) {
  const std::map<std::string, std::string> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-CJw3e45C.js", "text/javascript"},
      {"/assets/index-Fc7f7l8U.css", "text/css"},
      {"/velkaro.svg", "image/svg+xml"},
      {"/assets/ibm-plex-sans-latin-400-normal-CDDApCn2.woff2", "font/woff2"},
      {"/assets/ibm-plex-sans-latin-400-normal-CYLoc0-x.woff", "font/woff"},
      {"/LOGO.PNG", "image/png"},
      {"/no-extension", "application/octet-stream"},
      {"/html", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(page_content_type(key), type) << key;
}

// The page as the build made it, where this tree builds it.
fs::path page_build() { return fs::path(build_paths::binary_dir()) / "web" / "dist"; }

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EmbeddedPageFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(page_build() / "index.html")) {
      ASSERT_TRUE(embedded_page_files().entries.empty()) << "files embedded without a page build";
      GTEST_SKIP() << "this tree builds no page";
    }
    ASSERT_FALSE(embedded_page_files().entries.empty()) << "the page is built but not embedded";
  }
};

TEST_F(EmbeddedPageFiles, HoldEveryFileOfThePageBuildWithItsBytes) {
  std::set<std::string> on_disk;
  for (const auto& item : fs::recursive_directory_iterator(page_build())) {
    if (!item.is_regular_file()) continue;
    const auto key = "/" + fs::relative(item.path(), page_build()).generic_string();
    on_disk.insert(key);
    auto file = page_file(embedded_page_files(), key);
    ASSERT_TRUE(file.has_value()) << key << ": " << file.error().chain_text();
    ASSERT_TRUE(file->has_value()) << key << " is not embedded";
    EXPECT_EQ((*file)->bytes, read_bytes(item.path())) << key;
    EXPECT_EQ((*file)->content_type, page_content_type(key)) << key;
  }
  std::set<std::string> embedded;
  for (const auto& entry : embedded_page_files().entries) embedded.insert(std::string(entry.key));
  EXPECT_EQ(embedded, on_disk);
}

TEST_F(EmbeddedPageFiles, HoldEveryFileThatTheEntryDocumentAndStyleSheetName) {
  const auto named_in = [](std::string_view key, const std::regex& pattern) {
    auto file = page_file(embedded_page_files(), key);
    EXPECT_TRUE(file && *file) << key;
    std::vector<std::string> names;
    if (!file || !*file) return names;
    const auto& text = (*file)->bytes;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
      names.push_back((*it)[1].str());
    }
    return names;
  };
  const auto document = named_in("/index.html", std::regex(R"re((?:src|href)="(/[^"]*)")re"));
  std::vector<std::string> sheets;
  for (const auto& name : document) {
    if (name.ends_with(".css")) sheets.push_back(name);
  }
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_TRUE(std::any_of(document.begin(), document.end(),
                          [](const std::string& n) { return n.ends_with(".js"); }));
  EXPECT_NE(std::find(document.begin(), document.end(), "/velkaro.svg"), document.end());
  const auto urls = named_in(sheets[0], std::regex(R"re(url\(["']?(/[^)"']*)["']?\))re"));
  const std::set<std::string> fonts(urls.begin(), urls.end());
  EXPECT_EQ(fonts.size(), 16u);
  for (const auto& name : document)
    EXPECT_NE(find_page_file(embedded_page_files(), name), nullptr) << name;
  for (const auto& name : fonts)
    EXPECT_NE(find_page_file(embedded_page_files(), name), nullptr) << name;
}

}  // namespace
}  // namespace velkaro::ui::config
