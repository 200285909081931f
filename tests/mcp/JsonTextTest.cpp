// JsonText against nlohmann::json, which the rest of the server's replies
// go through: what it writes must read back as the same values.
#include "mcp/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mcp/JsonRpc.h"

namespace {

using nlohmann::json;

std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

TEST(JsonTextTest, StringsAreEscapedAsNlohmannEscapesThem) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  const std::vector<std::string> cases = {
      "",
      "plain text",
      "tab\there, line\nfeed, quote \" and back\\slash",  // the printed answer's own escapes
      controls + "\x7F",                                  // every control byte; DEL stays
      "caf\xC3\xA9 \xE2\x8F\x8E \xF0\x9F\x99\x82",        // two-, three- and four-byte sequences
      "bad \xFF byte",                                    // ill-formed: replaced, as nlohmann does
      "cut short \xE2\x8F",
      "surrogate \xED\xA0\x80 inside",
      "overlong \xC0\xAF",
  };
  for (const std::string& text : cases) {
    JsonText out;
    out.string(text);
    EXPECT_EQ(out.text(), dumped(text)) << text;
  }
  // Long texts are scanned eight bytes at a time: a byte to escape at every
  // position of a text longer than two words is still escaped.
  const std::string plain = "0123456789abcdefghijklmn";
  for (char special : {'"', '\\', '\n', '\x01', '\x1F'}) {
    for (std::size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      text[at] = special;
      JsonText out;
      out.string(text);
      EXPECT_EQ(out.text(), dumped(text)) << at;
    }
  }
}

TEST(JsonTextTest, NumbersReadBackAsTheSameValuesOfTheSameKind) {
  const std::vector<double> reals = {
      0.0,        -0.0, 1.0, -3.0, 0.1, 1e15, 1e16, 1e300, 1e-300, 5e-324, 1.5e-7, 9007199254740993.0, 1700000000.125,
      123456789.0};
  for (double real : reals) {
    JsonText out;
    out.real(real);
    json back = json::parse(out.text());
    ASSERT_TRUE(back.is_number_float()) << out.text();
    double read = back.get<double>();
    EXPECT_EQ(std::memcmp(&read, &real, sizeof real), 0) << out.text();
  }
  for (std::int64_t integer : {std::int64_t{0}, std::int64_t{-7}, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()}) {
    JsonText out;
    out.integer(integer);
    EXPECT_EQ(out.text(), dumped(integer));
  }
}

// A reply whose result was written ahead is the same message as one whose
// result was a tree, alone or in a batch.
TEST(JsonTextTest, EncodedResultsTakeTheirPlaceInReplies) {
  json tree = {{"content", json::array({{{"type", "text"}, {"text", "a\tb"}}})}, {"isError", false}};
  for (const json& id : {json(7), json("call-7")}) {
    std::string alone = JsonRpc::line(JsonRpc::result(id, JsonRpc::encoded(dumped(tree))));
    ASSERT_EQ(alone.back(), '\n');
    EXPECT_EQ(json::parse(alone), JsonRpc::result(id, tree));
    json batch = json::array({JsonRpc::result(id, JsonRpc::encoded(dumped(tree))), JsonRpc::error(id, -32601, "no")});
    EXPECT_EQ(json::parse(JsonRpc::line(batch)),
              json::array({JsonRpc::result(id, tree), JsonRpc::error(id, -32601, "no")}));
  }
}

}  // namespace
