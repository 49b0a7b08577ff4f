// Reading resource documents, and refusing the ones that are malformed or hostile.
#include "platform/dorvik/resource_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace Dorvik::Internal {
namespace {

// Feeds literal documents to ParseResourceXml, once for the exact map it returns and once for
// refusals. The first document mixes good strings with elements that must leave no entry, and
// comparing whole maps catches extra names as well as missing ones.
TEST(ParseResourceXml, ReadsNamedStrings) {
  auto strings = ParseResourceXml(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<resource>\n"
      "  <string name=\"key\">Software\\Quenlor\\Settings</string>\n"
      "  <string name=\"escaped\">a &amp; b &lt;c&gt; &#x41;</string>\n"
      "  <string name=\"wide\">Grüß 日本 \xF0\x9F\x98\x80</string>\n"
      "  <string name=\"empty\"/>\n"
      "  <string name=\"key\">second one loses</string>\n"
      "  <string>no name, skipped</string>\n"
      "  <other name=\"other\">not a string element</other>\n"
      "  <string name=\"mixed\">before<b>inner</b>after</string>\n"
      "</resource>\n");
  ASSERT_TRUE(strings.has_value());
  const ResourceStrings expected{
      {"key", u"Software\\Quenlor\\Settings"},
      {"escaped", u"a & b <c> A"},
      {"wide", u"Grüß 日本 \U0001F600"},
      {"empty", u""},
      {"mixed", u"beforeafter"},
  };
  EXPECT_EQ(*strings, expected);
}

TEST(ParseResourceXml, RefusesBadDocuments) {
  std::string deep = "<resource>";
  // With the root this nests 33 elements, one more than the limit of 32.
  for (int i = 0; i < kMaxResourceXmlDepth; ++i) deep += "<x>";
  for (int i = 0; i < kMaxResourceXmlDepth; ++i) deep += "</x>";
  deep += "</resource>";
  // Most cases break one rule each: unfinished input, a wrong root, a second root, a declared
  // entity, an undefined one, or a lead byte without its continuation byte. The last is one byte
  // over the size limit.
  const std::string cases[] = {
      "",
      "<resource><string name=\"a\">open",
      "<strings><string name=\"a\">b</string></strings>",
      "<resource><string name=\"a\">b</string></resource><resource/>",
      "<!DOCTYPE resource [<!ENTITY e \"boom\">]><resource><string name=\"a\">&e;</string></resource>",
      "<resource><string name=\"a\">&undefined;</string></resource>",
      "<resource><string name=\"a\">\xC3\x28</string></resource>",
      deep,
      std::string(kMaxResourceXml + 1, ' '),
  };
  // Only the start of the document is printed, since one case is over 4 MiB long.
  for (const std::string& document : cases)
    EXPECT_FALSE(ParseResourceXml(document).has_value()) << document.substr(0, 80);
}

}  // namespace
}  // namespace Dorvik::Internal
