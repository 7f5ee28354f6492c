#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.hpp"
#include "tests/support/files.hpp"

namespace velko::config {
namespace {

namespace fs = std::filesystem;
using test::read_file;

const fs::path kContentDir = fs::path(VELKO_SOURCE_DIR) / "dist-stub";

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string brotli(const std::string& text, int quality = 11) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, 22, BROTLI_DEFAULT_MODE, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Lead bytes and continuations only; enough to catch text saved in a legacy encoding.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (lead < 0x80) {
      extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// The table carries exactly the files of the content folder, each restoring to the same bytes.
TEST(EmbeddedContent, TableHoldsEveryContentFileByteForByte) {
  std::vector<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(kContentDir)) {
    if (entry.is_regular_file()) keys.push_back("/" + entry.path().lexically_relative(kContentDir).generic_string());
  }
  ASSERT_FALSE(keys.empty()) << "no content under " << kContentDir;
  const AssetTable& table = embedded_assets();
  ASSERT_EQ(table.assets.size(), keys.size());
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const Asset* asset = nullptr;
    for (const Asset& a : table.assets) {
      if (a.key == key) asset = &a;
    }
    ASSERT_NE(asset, nullptr);
    auto restored = decompress(*asset);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, read_file(kContentDir / key.substr(1)));
  }
}

TEST(EmbeddedContent, PageIsStoredUnderIndexHtmlAndSmallerThanItself) {
  const AssetTable& table = embedded_assets();
  ASSERT_EQ(table.assets.size(), 1u);
  EXPECT_EQ(table.assets[0].key, "/index.html");
  EXPECT_LT(table.assets[0].brotli.size(), read_file(kContentDir / "index.html").size());
}

// The page read the way a browser's tokenizer reads it: a doctype, comments (ended by the first
// "-->" or "--!>", or at once by "<!-->" and "<!--->"), tags and text.
struct Token {
  enum class Kind { kDoctype, kComment, kStartTag, kEndTag, kText } kind;
  std::string value;  // the doctype's or tag's name in lower case, the text, the comment
  bool attributes = false;
  bool unterminated = false;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<Token> tokenize(std::string_view html) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < html.size()) {
    const std::string_view rest = html.substr(at);
    if (rest.starts_with("<!--")) {
      std::size_t body = at + 4, end = html.size(), after = html.size();
      if (html.substr(body).starts_with(">")) {
        end = body, after = body + 1;
      } else if (html.substr(body).starts_with("->")) {
        end = body, after = body + 2;
      } else {
        const std::size_t plain = html.find("-->", body), bang = html.find("--!>", body);
        if (plain != std::string_view::npos && (bang == std::string_view::npos || plain < bang)) {
          end = plain, after = plain + 3;
        } else if (bang != std::string_view::npos) {
          end = bang, after = bang + 4;
        }
      }
      tokens.push_back({Token::Kind::kComment, std::string(html.substr(body, end - body)), false,
                        after == html.size() && end == html.size()});
      at = after;
    } else if (lower(rest.substr(0, 9)) == "<!doctype") {
      const std::size_t close = html.find('>', at);
      const std::size_t length = close == std::string_view::npos ? std::string_view::npos : close - at - 9;
      std::string inside(html.substr(at + 9, length));
      inside.erase(0, inside.find_first_not_of(" \t\n"));
      inside.erase(inside.find_last_not_of(" \t\n") + 1);
      tokens.push_back({Token::Kind::kDoctype, lower(inside), false, close == std::string_view::npos});
      at = close == std::string_view::npos ? html.size() : close + 1;
    } else if (rest.size() > 1 && rest[0] == '<' &&
               (std::isalpha(static_cast<unsigned char>(rest[1])) || rest[1] == '/')) {
      const bool end_tag = rest[1] == '/';
      const std::size_t close = html.find('>', at);
      const std::string_view tag =
          html.substr(at + (end_tag ? 2 : 1),
                      close == std::string_view::npos ? std::string_view::npos : close - at - (end_tag ? 2 : 1));
      const std::size_t name_end = std::min(tag.find_first_of(" \t\n/"), tag.size());
      tokens.push_back({end_tag ? Token::Kind::kEndTag : Token::Kind::kStartTag, lower(tag.substr(0, name_end)),
                        tag.substr(name_end).find_first_not_of(" \t\n/") != std::string_view::npos,
                        close == std::string_view::npos});
      at = close == std::string_view::npos ? html.size() : close + 1;
    } else {
      const std::size_t next = html.find('<', at + 1);
      tokens.push_back({Token::Kind::kText, std::string(html.substr(at, next - at))});
      at = next == std::string_view::npos ? html.size() : next;
    }
  }
  return tokens;
}

// What the window would show of the application's own page: a standards-mode document whose
// only elements are the document's frame, with no text, script or anything else a user could
// see or a page could run. A comment that ended early would leave its remainder as text.
TEST(EmbeddedContent, PageIsAnEmptyStandardsModeDocument) {
  const std::string page = read_file(kContentDir / "index.html");
  ASSERT_FALSE(page.empty());
  EXPECT_FALSE(page.starts_with("\xEF\xBB\xBF")) << "byte-order mark";
  EXPECT_TRUE(valid_utf8(page));

  const std::vector<Token> tokens = tokenize(page);
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens.front().kind, Token::Kind::kDoctype) << "without a doctype first the page renders in quirks mode";
  EXPECT_EQ(tokens.front().value, "html");
  std::vector<std::string> elements;
  for (const Token& token : tokens) {
    SCOPED_TRACE(token.value);
    EXPECT_FALSE(token.unterminated);
    switch (token.kind) {
      case Token::Kind::kDoctype: EXPECT_EQ(&token, &tokens.front()) << "a second doctype"; break;
      case Token::Kind::kComment: break;
      case Token::Kind::kStartTag:
        elements.push_back(token.value);
        EXPECT_FALSE(token.attributes);
        break;
      case Token::Kind::kEndTag: EXPECT_FALSE(token.attributes); break;
      case Token::Kind::kText:
        EXPECT_EQ(token.value.find_first_not_of(" \t\n"), std::string::npos) << "text a user would see";
        break;
    }
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"html", "body"}));
}

// The reader itself, on the faults it must not miss.
TEST(EmbeddedContent, PageReaderSeesWhatABrowserWouldShow) {
  struct Case {
    std::string_view html;
    std::string_view text;  // the visible text the reader finds
  };
  const Case cases[] = {
      {"<!-- a -- b --><p>", ""},
      {"<!-- a --!> shown", " shown"},
      {"<!--> shown -->", " shown -->"},
      {"<!---> shown", " shown"},
      {"<!-- <!-- nested --> shown -->", " shown -->"},
      {"<body>Hello</body>", "Hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    std::string text;
    for (const Token& token : tokenize(c.html)) {
      if (token.kind == Token::Kind::kText) text += token.value;
    }
    EXPECT_EQ(text, c.text);
  }
  EXPECT_TRUE(tokenize("<!-- never ended").back().unterminated);
  const std::vector<Token> script = tokenize("<SCRIPT src=x>");
  ASSERT_EQ(script.size(), 1u);
  EXPECT_EQ(script[0].value, "script");
  EXPECT_TRUE(script[0].attributes);
}

// With the embedded table every path of the own origin is answered with the page.
TEST(FindAsset, EveryPathFindsThePage) {
  const std::string long_path = "/unrelated/" + std::string(4000, 'x') + "/deeper/file.js";
  const std::string_view paths[] = {
      "/",    "",      "/index.html", "/index", "/index/", "/index.html/", "/a/b/", "/%69ndex.html",
      "/%2F", "/a%zz", "/%",          "/%6",    "//",      "/favicon.ico", "/%00",  long_path,
  };
  const AssetTable& table = embedded_assets();
  const std::string page = read_file(kContentDir / "index.html");
  for (std::string_view path : paths) {
    SCOPED_TRACE(std::string(path.substr(0, 40)));
    const Asset* asset = find_asset(table, path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->key, "/index.html");
    EXPECT_EQ(mime_type(asset->key), "text/html");
    auto body = decompress(*asset);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, page);
  }
}

// A table with competing keys shows the order of the steps: exact key, then ".html", then
// "/index.html", then the page; a trailing "/" goes before decoding and a leading one after.
TEST(FindAsset, LooksUpKeyThenHtmlThenFolderIndexThenPage) {
  static constexpr Asset kAssets[] = {
      {"/index.html", {}},   {"/a", {}},        {"/a.html", {}},
      {"/a/index.html", {}}, {"/b.html", {}},   {"/b/index.html", {}},
      {"/c/index.html", {}}, {"/d e.html", {}}, {"/%41", {}},
      {"/a/", {}},
  };
  const AssetTable table{kAssets};
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  constexpr Case kCases[] = {
      {"/a", "/a"},
      {"/a/", "/a"},      // one trailing "/" is dropped
      {"/a//", "/a/"},    // ... and only one
      {"a", "/a"},        // the leading "/" is optional
      {"/b", "/b.html"},  // ".html" is tried before "/index.html"
      {"/b/", "/b.html"},
      {"/c", "/c/index.html"},
      {"/d%20e", "/d e.html"},  // decoded before lookup
      {"/%2541", "/%41"},       // decoded once only
      {"/%41", "/index.html"},  // "%41" is "A"; keys are case-sensitive and there is no "/A"
      {"/A", "/index.html"},
      {"/a%2F", "/a/"},          // an encoded trailing "/" is decoded after the "/" is trimmed
      {"%2Fa", "/a"},            // ... and an encoded leading "/" counts as the leading "/"
      {"//a", "/index.html"},    // only one leading "/" goes: "//a" is no key
      {"/a%zz", "/index.html"},  // a malformed escape stays literal
      {"", "/index.html"},
      {"/", "/index.html"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.path));
    const Asset* asset = find_asset(table, c.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->key, c.key);
  }
}

TEST(FindAsset, TableWithoutPageFindsNothingForUnknownPaths) {
  static constexpr Asset kAssets[] = {{"/app.js", {}}};
  const AssetTable table{kAssets};
  EXPECT_EQ(find_asset(table, "/"), nullptr);
  EXPECT_EQ(find_asset(table, "/missing"), nullptr);
  ASSERT_NE(find_asset(table, "/app.js"), nullptr);
  EXPECT_EQ(find_asset(AssetTable{}, "/"), nullptr);
}

TEST(MimeType, ByExtension) {
  struct Case {
    std::string_view key;
    std::string_view type;
  };
  constexpr Case kCases[] = {
      {"/index.html", "text/html"},
      {"/INDEX.HTML", "text/html"},
      {"/a/b.css", "text/css"},
      {"/app.js", "text/javascript"},
      {"/logo.png", "image/png"},
      {"/logo.svg", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/favicon.ico", "image/x-icon"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/dir.html/file", "application/octet-stream"},  // the extension is the last segment's
      {"/.html", "text/html"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.key));
    EXPECT_EQ(mime_type(c.key), c.type);
  }
}

TEST(Decompress, BadStreamsGiveAnErrorNotACrash) {
  const std::string good(embedded_assets().assets[0].brotli.begin(), embedded_assets().assets[0].brotli.end());
  struct Case {
    std::string name;
    std::string stream;
    std::string error;
  };
  const Case kCases[] = {
      {"empty", "", "truncated asset stream"},
      {"first byte only", good.substr(0, 1), "truncated asset stream"},
      {"first half", good.substr(0, good.size() / 2), "truncated asset stream"},
      {"last byte missing", good.substr(0, good.size() - 1), "truncated asset stream"},
      {"extra byte", good + "x", "extra bytes after asset stream"},
      {"two streams", good + good, "extra bytes after asset stream"},
      {"bad padding", "\xFF\xFF\xFF\xFF", "corrupt asset stream"},
      {"bad window size", "\x11\x22\x33\x44", "corrupt asset stream"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto result = decompress(Asset{"/x", bytes_of(c.stream)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(Decompress, RestoresEmptyAndLargeContent) {
  // A single-byte stream for empty content, and content far larger than any first guess of the
  // output size, so the output has to grow many times.
  std::string large;
  for (int i = 0; large.size() < (4u << 20); ++i) large += "line " + std::to_string(i % 97) + " of the page\n";
  for (const std::string& content : {std::string(), std::string("x"), large}) {
    SCOPED_TRACE(content.size());
    const std::string stream = brotli(content);
    auto result = decompress(Asset{"/x", bytes_of(stream)});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, content);
  }
}

}  // namespace
}  // namespace velko::config
