// The XML document reader: encodings, the text and name rules, and that malformed or hostile
// input of payload size always ends in an XmlParseError, never in a crash, a hang or a fetch.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "HexBytes.h"
#include "platform/XmlDocument.h"

namespace Velmar::Platform {
namespace {

using TestSupport::Ascii;

// The largest payload a client can send.
constexpr size_t kMaxPayload = 8192;

// Prepends the byte-order mark U+FEFF to the text, then splits every UTF-16 code unit into two
// bytes: high byte first when bigEndian, low byte first otherwise. For example, the mark becomes
// FE FF big-endian and FF FE little-endian. Surrogates are copied unit by unit, unpaired or not,
// which lets the lone-surrogate cases below be written at all.
std::vector<uint8_t> Utf16(std::u16string_view text, bool bigEndian) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : std::u16string(u"\uFEFF") + std::u16string(text)) {
    const auto high = static_cast<uint8_t>(unit >> 8);
    const auto low = static_cast<uint8_t>(unit & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

// Ascii turns the literal into bytes, and the tests rely on its \x escapes reaching the parser as
// raw bytes: encodings, byte-order marks and invalid UTF-8 are all written that way.
XmlDocument Parse(std::string_view text) { return XmlDocument::Parse(Ascii(text)); }

// The text of the root's first child b.
std::string TextOfB(std::string_view text) {
  const XmlDocument document = Parse(text);
  const XmlElement* b = document.Root().FirstChild("b");
  // A missing b throws here rather than yielding an empty string, so a test that expects empty
  // text cannot pass by accident. Parse failures still leave as XmlParseError.
  if (b == nullptr) throw std::runtime_error("no b element");
  return b->Text();
}

// A count of zero gives the empty string. Used for deep nesting and for large entity bodies and
// reference runs.
std::string Repeat(std::string_view part, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += part;
  return text;
}

// Bytes in a declared encoding and the UTF-8 text they stand for.
struct EncodedText {
  // The name written into the declaration, in the spelling and case under test.
  const char* Encoding;
  // Raw bytes in that encoding. They go unescaped into both element text and a single-quoted
  // attribute, so they must not contain '<', '&' or a single quote.
  const char* Bytes;
  // The UTF-8 that both the element text and the attribute value must decode to.
  const char* Text;
};

// A document that declares the encoding, with the text as root element a's child b.
std::string Declared(const char* encoding, std::string_view b) {
  // The caller's text is spliced in unescaped between <b> and </b>.
  return std::string("<?xml version='1.0' encoding='") + encoding + "'?><a><b>" + std::string(b) + "</b></a>";
}

TEST(XmlDocument, ReadsTheEncodingFromByteOrderMarkOrDeclaration) {
  // The literal is split before "e" because e is a hex digit: "\x9Fe" would be read as one escape,
  // not two characters.
  const std::string expected = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E";  // Grüße € 𝄞
  // U+1D11E lies outside the basic plane, so in UTF-16 it becomes a surrogate pair, and the UTF-16
  // cases also check that pairs are joined.
  const std::u16string text16 = u"<a><b>Gr\u00FC\u00DFe \u20AC \U0001D11E</b></a>";
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"UTF-8 without declaration", Ascii("<a><b>" + expected + "</b></a>")},
      {"UTF-8 with byte-order mark", Ascii("\xEF\xBB\xBF<a><b>" + expected + "</b></a>")},
      {"UTF-16 LE, mark, no declaration", Utf16(text16, false)},
      {"UTF-16 BE, mark, no declaration", Utf16(text16, true)},
      {"UTF-16 LE, mark and declaration",
       Utf16(u"<?xml version=\"1.0\" encoding=\"utf-16\"?>" + text16, false)},
  };
  for (const auto& [name, bytes] : cases) {
    // A refusal becomes a labelled failure, so one bad case does not abort the others.
    try {
      const XmlDocument document = XmlDocument::Parse(bytes);
      EXPECT_EQ(document.Root().Name(), "a") << name;
      EXPECT_EQ(document.Root().FirstChild("b")->Text(), expected) << name;
    } catch (const XmlParseError& error) {
      ADD_FAILURE() << name << ": " << error.what();
    }
  }
}

TEST(XmlDocument, ReadsDeclaredSingleByteEncodings) {
  // In ISO-8859-1 each byte is its own code point, so every byte at 0x80 or above grows to two
  // bytes of UTF-8. Here "\xDF" "e" is split for the same hex-digit reason as above.
  EXPECT_EQ(TextOfB("<?xml version='1.0' encoding='ISO-8859-1'?><a><b>Gr\xFC\xDF" "e \xE9</b></a>"),
            "Gr\xC3\xBC\xC3\x9F" "e \xC3\xA9");
  EXPECT_EQ(TextOfB("<?xml version='1.0' encoding='US-ASCII'?><a><b>plain</b></a>"), "plain");

  // Windows-1252 and ISO-8859-15 on every platform, by any usual name, in any case; both differ
  // from ISO-8859-1 (the bytes below), and Windows-1252 reads its five undefined bytes as the
  // C1 controls of the same value, as Windows does.
  const EncodedText cases[] = {
      {"windows-1252", "plain", "plain"},
      {"windows-1252", "\x80 \xE9 \x8A\x9C \x93\x94 \x81\x8D\x8F\x90\x9D \x9F",
       "\xE2\x82\xAC \xC3\xA9 \xC5\xA0\xC5\x93 \xE2\x80\x9C\xE2\x80\x9D \xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D \xC5\xB8"},
      {"Windows-1252", "\x80", "\xE2\x82\xAC"},
      {"cp1252", "\x80", "\xE2\x82\xAC"},
      {"ISO-8859-15", "\xA4 \xA6\xA8 \xB4\xB8 \xBC\xBD\xBE \xE9\xFF",
       "\xE2\x82\xAC \xC5\xA0\xC5\xA1 \xC5\xBD\xC5\xBE \xC5\x92\xC5\x93\xC5\xB8 \xC3\xA9\xC3\xBF"},
      {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},
      {"ISO_8859-15", "\xA4", "\xE2\x82\xAC"},
      {"latin-9", "\xA4", "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    std::string document = Declared(c.Encoding, c.Bytes);
    // find("<a") + 2 lands just after the root's name, because the declaration contains no "<a".
    // An attribute x holding the same bytes is inserted there, so decoding is checked in attribute
    // values as well as in character data.
    document.insert(document.find("<a") + 2, std::string(" x='") + c.Bytes + "'");
    try {
      const XmlDocument parsed = Parse(document);
      EXPECT_EQ(parsed.Root().FirstChild("b")->Text(), c.Text) << c.Encoding << " " << c.Bytes;
      EXPECT_EQ(*parsed.Root().Attribute("x"), c.Text) << c.Encoding << " " << c.Bytes;
    } catch (const XmlParseError& error) {
      ADD_FAILURE() << c.Encoding << ": " << error.what();
    }
  }
}

// Multi-byte encodings other than UTF-8 and UTF-16, and names no one knows, stay refused, with
// a message that names the encoding.
TEST(XmlDocument, RefusesOtherEncodingsByName) {
  // Multi-byte encodings and a made-up name must all fail the same way.
  for (const char* encoding : {"Shift_JIS", "GB18030", "EUC-KR", "windows-932", "cp936", "x-no-such-encoding"}) {
    try {
      Parse(Declared(encoding, "plain"));
      ADD_FAILURE() << encoding << " was read";
    } catch (const XmlParseError& error) {
      // rfind(prefix, 0) can only match at position 0, so this is a starts-with test: the message
      // must begin with the quoted name and may go on after it.
      EXPECT_EQ(std::string(error.what()).rfind(std::string("the encoding \"") + encoding + "\" cannot be read", 0), 0u)
          << error.what();
    }
  }
}

// On Windows any other single-byte code page the system has is read through the system, by its
// usual names; elsewhere those names are refused as unknown.
TEST(XmlDocument, OtherSingleByteCodePagesOnlyOnWindows) {
  const EncodedText cases[] = {
      {"windows-1251", "\xC0\xFF", "\xD0\x90\xD1\x8F"},                    // А я
      {"cp1250", "\x8A", "\xC5\xA0"},                                      // Š
      {"ISO-8859-2", "\xA9", "\xC5\xA0"},                                  // Š
      {"ISO_8859-5", "\xB0\xD0\xF1", "\xD0\x90\xD0\xB0\xD1\x91"},          // А а ё
      {"koi8-r", "\xC1\xE1\xA3\xB3", "\xD0\xB0\xD0\x90\xD1\x91\xD0\x81"},  // а А ё Ё
      {"KOI8-U", "\xA4\xA6\xAD\xC1", "\xD1\x94\xD1\x96\xD2\x91\xD0\xB0"},  // є і ґ а
      {"IBM850", "\x82\x9C\x9D", "\xC3\xA9\xC2\xA3\xC3\x98"},              // é £ Ø
      {"ibm866", "\x80\xA0\xF1", "\xD0\x90\xD0\xB0\xD1\x91"},              // А а ё
  };
  for (const auto& c : cases) {
    const std::string document = Declared(c.Encoding, c.Bytes);
#ifdef _WIN32
    try {
      EXPECT_EQ(TextOfB(document), c.Text) << c.Encoding;
    } catch (const XmlParseError& error) {
      ADD_FAILURE() << c.Encoding << ": " << error.what();
    }
#else
    EXPECT_THROW(Parse(document), XmlParseError) << c.Encoding << c.Text;
#endif
  }
}

// Each case is refused for a different reason. In the third, the declaration names UTF-16 but the
// bytes carry no mark and are 8-bit, and the read is refused rather than reinterpreted.
TEST(XmlDocument, RefusesEncodingsItCannotRead) {
  const char* cases[] = {
      "<?xml version='1.0' encoding='Shift_JIS'?><a><b>\x82\xA0</b></a>",  // multi-byte
      "<?xml version='1.0' encoding='US-ASCII'?><a><b>\xE9</b></a>",      // not ASCII
      "<?xml version='1.0' encoding='UTF-16'?><a/>",                      // declared, but 8-bit
      "<a><b>\xC3\x28</b></a>",                                          // broken UTF-8
  };
  for (const char* text : cases) {
    EXPECT_THROW(Parse(text), XmlParseError) << text;
  }
}

// Text joins the character data of the element and all its descendants in document order, dropping
// each run that is only white space. Trace of the fourth case: "\n  " is dropped, then "x" kept,
// "\n  " dropped, " y" kept and "\n" dropped, giving "x y". A CDATA section is kept even when it
// is only a space. "\r\n" reads as "\n", and an entity holding markup expands into real child
// elements.
TEST(XmlDocument, TextIsAllTextInsideWithWhiteSpaceOnlyRunsDropped) {
  const std::pair<const char*, const char*> cases[] = {
      {"<a><b>  x  </b></a>", "  x  "},
      {"<a><b>   </b></a>", ""},
      {"<a><b/></a>", ""},
      {"<a><b>\n  <c>x</c>\n  <d> y</d>\n</b></a>", "x y"},
      {"<a><b>p<c>q<d>r</d></c>s</b></a>", "pqrs"},
      {"<a><b>x<![CDATA[<&> ]]>y</b></a>", "x<&> y"},
      {"<a><b> <![CDATA[ ]]> </b></a>", " "},
      {"<a><b> <!-- note --> x<?pi data?></b></a>", " x"},
      {"<a><b>x\r\ny</b></a>", "x\ny"},
      {"<!DOCTYPE a [<!ENTITY who 'W&#246;rld'>]><a><b>&lt;&who;&gt;&#x41;&amp;</b></a>",
       "<W\xC3\xB6rld>A&"},
      {"<!DOCTYPE a [<!ENTITY part '<c>in</c> entity'>]><a><b>&part;</b></a>", "in entity"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(TextOfB(text), expected) << text;
  }
}

TEST(XmlDocument, FindsChildrenAndAttributesByTheirNameAsWritten) {
  // Lookups use the qualified name exactly as written and are case-sensitive. LocalName and
  // NamespaceUri report the resolved parts, taken from the default namespace or the p prefix.
  const XmlDocument document = Parse(
      "<Device xmlns='urn:d' xmlns:p='urn:p' x='1' p:x='2' y='a&amp;b&#9;c'>"
      "<Name>first</Name><p:Name>prefixed</p:Name><Name>second</Name><Inner xmlns=''/>"
      "</Device>");
  const XmlElement& root = document.Root();
  EXPECT_EQ(root.Name(), "Device");
  EXPECT_EQ(root.LocalName(), "Device");
  EXPECT_EQ(root.NamespaceUri(), "urn:d");
  // The four children are Name, p:Name, Name and Inner, in that order.
  ASSERT_EQ(root.Children().size(), 4u);

  ASSERT_NE(root.FirstChild("Name"), nullptr);
  // FirstChild returns the earliest match in document order, so "first" and not "second".
  EXPECT_EQ(root.FirstChild("Name")->Text(), "first");
  const XmlElement* prefixed = root.FirstChild("p:Name");
  ASSERT_NE(prefixed, nullptr);
  EXPECT_EQ(prefixed->Text(), "prefixed");
  EXPECT_EQ(prefixed->LocalName(), "Name");
  EXPECT_EQ(prefixed->NamespaceUri(), "urn:p");
  EXPECT_EQ(root.FirstChild("name"), nullptr);
  // xmlns='' undeclares the default namespace for Inner, so its URI is empty rather than inherited
  // from the parent.
  EXPECT_EQ(root.FirstChild("Inner")->NamespaceUri(), "");

  ASSERT_NE(root.Attribute("x"), nullptr);
  EXPECT_EQ(*root.Attribute("x"), "1");
  ASSERT_NE(root.Attribute("p:x"), nullptr);
  EXPECT_EQ(*root.Attribute("p:x"), "2");
  // The tab is written as a character reference, and attribute-value normalisation leaves a
  // reference as a tab instead of turning it into a space.
  EXPECT_EQ(*root.Attribute("y"), "a&b\tc");
  EXPECT_EQ(root.Attribute("X"), nullptr);
  EXPECT_EQ(root.Attribute("z"), nullptr);
}

TEST(XmlDocument, MalformedDocumentsAreParseErrorsWithThePosition) {
  // The NUL case is built with an explicit length of 8 so the embedded zero byte stays in the
  // input. Every refusal's message must contain "(line " to show the position.
  const std::string_view cases[] = {
      "",
      "   ",
      "text",
      "<a>",
      "<a></b>",
      "<a><b></a></b>",
      "<a/><b/>",
      "<a></a>junk",
      "<a x='1' x='2'/>",
      "<a x='<'/>",
      "<1a/>",
      "<a>&undefined;</a>",
      "<a>&#0;</a>",
      "<a>&#1;</a>",
      std::string_view("<a>\0</a>", 8),
      "<p:a/>",
      "<a xmlns:p=''/>",
      "<?xml version='1.0'?>",
      "<!DOCTYPE a [<!ENTITY x '&x;'>]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY x '&y;'><!ENTITY y '&x;'>]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM 'pic.png' NDATA png><!NOTATION png SYSTEM 'png'>]><a>&x;</a>",
  };
  for (const std::string_view text : cases) {
    try {
      Parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const XmlParseError& error) {
      EXPECT_NE(std::string_view(error.what()).find("(line "), std::string_view::npos) << error.what();
    }
  }
}

TEST(XmlDocument, EveryTruncationOfADocumentIsRefused) {
  const std::string whole = "<?xml version='1.0'?><a k='v'><b>t&amp;<![CDATA[c]]></b><!--x--></a>";
  // The whole document must parse, so each failure in the loop comes from the cut alone.
  ASSERT_NO_THROW(Parse(whole));
  // Every prefix from empty up to one byte short is tried, including cuts inside the declaration,
  // the entity reference, the CDATA section and the comment.
  for (size_t length = 0; length < whole.size(); ++length) {
    EXPECT_THROW(Parse(std::string_view(whole).substr(0, length)), XmlParseError) << length;
  }
  const std::vector<uint8_t> utf16 = Utf16(u"<a><b>x</b></a>", false);
  // Dropping one byte leaves an odd count: half of the final code unit.
  EXPECT_THROW(XmlDocument::Parse(std::span(utf16).first(utf16.size() - 1)), XmlParseError);
}

TEST(XmlDocument, NestingIsBoundedAtItsMaximumDepth) {
  const size_t depth = XmlDocument::kMaxDepth;
  // Depth - 1 levels of a plus the b inside reach exactly kMaxDepth levels, which is accepted.
  EXPECT_EQ(Parse(Repeat("<a>", depth - 1) + "<b>deep</b>" + Repeat("</a>", depth - 1)).Root().Name(), "a");
  // One more level than the maximum must be refused.
  EXPECT_THROW(Parse(Repeat("<a>", depth) + "<b/>" + Repeat("</a>", depth)), XmlParseError);
}

TEST(XmlDocument, HostileDocumentsOfPayloadSizeAreRefused) {
  // Each level holds ten references to the one below, so l9 stands for 10^9 copies of "lol": three
  // thousand million characters from a few hundred bytes.
  const std::string laughs =
      "<!DOCTYPE a [<!ENTITY l0 'lol'>"
      "<!ENTITY l1 '&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;'>"
      "<!ENTITY l2 '&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;'>"
      "<!ENTITY l3 '&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;'>"
      "<!ENTITY l4 '&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;'>"
      "<!ENTITY l5 '&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;'>"
      "<!ENTITY l6 '&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;'>"
      "<!ENTITY l7 '&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;'>"
      "<!ENTITY l8 '&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;'>"
      "<!ENTITY l9 '&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;'>]><a><b>&l9;</b></a>";
  // About 260000 elements (1 MiB of expansion) to be held in the tree: below expat's default
  // limits, which only look at expansions beyond 8 MiB.
  const std::string elementBomb =
      "<!DOCTYPE a [<!ENTITY e0 '<x/><x/><x/><x/><x/><x/><x/><x/>'>"
      "<!ENTITY e1 '&e0;&e0;&e0;&e0;&e0;&e0;&e0;&e0;'><!ENTITY e2 '&e1;&e1;&e1;&e1;&e1;&e1;&e1;&e1;'>"
      "<!ENTITY e3 '&e2;&e2;&e2;&e2;&e2;&e2;&e2;&e2;'><!ENTITY e4 '&e3;&e3;&e3;&e3;&e3;&e3;&e3;&e3;'>"
      "<!ENTITY e5 '&e4;&e4;&e4;&e4;&e4;&e4;&e4;&e4;'>]><a>&e5;</a>";
  // 1800 references to a 2500-character entity expand to 4.5 million characters of text, from a
  // document of about 7950 bytes.
  const std::string quadratic =
      "<!DOCTYPE a [<!ENTITY q '" + Repeat("q", 2500) + "'>]><a><b>" + Repeat("&q;", 1800) + "</b></a>";
  // The same expansion as quadratic, but into an attribute value.
  const std::string attributeBomb =
      "<!DOCTYPE a [<!ENTITY q '" + Repeat("q", 2500) + "'>]><a b='" + Repeat("&q;", 1800) + "'/>";
  const std::string cases[] = {
      laughs,
      elementBomb,
      quadratic,
      attributeBomb,
      Repeat("<a>", kMaxPayload / 3),
      Repeat("<a>", 1000) + Repeat("</a>", 1000),
      // External entities are never fetched; a reference to one in the content is refused.
      "<!DOCTYPE a [<!ENTITY ext SYSTEM 'file:///etc/passwd'>]><a><b>&ext;</b></a>",
      "<!DOCTYPE a [<!ENTITY ext PUBLIC '-//x//y' 'http://127.0.0.1:9/x'>]><a><b>&ext;</b></a>",
      // An entity that could only come from an external DTD that is not read.
      "<!DOCTYPE a SYSTEM 'http://127.0.0.1:9/a.dtd'><a><b>&fromDtd;</b></a>",
      "<!DOCTYPE a [<!ENTITY % ext SYSTEM 'file:///etc/passwd'> %ext; <!ENTITY e 'x'>]><a>&e;</a>",
      // Invalid UTF-8: an overlong form, a surrogate, a byte that never occurs, a cut sequence.
      "<a><b>\xC0\xAF</b></a>",
      "<a><b>\xED\xA0\x80</b></a>",
      "<a><b>\xFF</b></a>",
      "<a><b>\xE2\x82</b></a>",
      "<a \xE2\x82\xAC='1'/>",
  };
  for (const std::string& text : cases) {
    // Each case must fit in one payload, so the refusals are shown for input a client can actually
    // send.
    EXPECT_LE(text.size(), kMaxPayload);
    // substr(0, 120) keeps the failure output short for the large cases.
    EXPECT_THROW(Parse(text), XmlParseError) << text.substr(0, 120);
  }
  // A high surrogate with no low one after it, and a low surrogate with no high one before it.
  const std::u16string loneSurrogates[] = {u"<a><b>\xD800</b></a>", u"<a><b>\xDC00x</b></a>"};
  for (const std::u16string& text : loneSurrogates) {
    EXPECT_THROW(XmlDocument::Parse(Utf16(text, false)), XmlParseError);
  }
}

// These declarations are skipped because the content never needs them, so the read goes on. Unlike
// the refused cases above, no entity from them is referenced.
TEST(XmlDocument, ExternalDeclarationsAreNotFetchedAndDoNotStopTheRead) {
  const char* cases[] = {
      "<!DOCTYPE a SYSTEM 'http://127.0.0.1:9/a.dtd'><a><b>x</b></a>",
      "<!DOCTYPE a [<!ENTITY % ext SYSTEM 'file:///etc/passwd'> %ext;]><a><b>x</b></a>",
      "<!DOCTYPE a [<!ENTITY unused SYSTEM 'file:///etc/passwd'>]><a><b>x</b></a>",
  };
  for (const char* text : cases) {
    EXPECT_EQ(TextOfB(text), "x") << text;
  }
}

TEST(XmlDocument, LongEntityChainsExpandWithoutExhaustingTheStack) {
  // A linear chain of entities, each referring to the next, as deep as a payload allows.
  std::string declarations;
  int count = 0;
  // Declarations are appended until they come within 200 bytes of the payload limit, leaving room
  // for the wrapper. Each one is 19 to 23 bytes long as the numbers grow, so the chain reaches
  // roughly 350 links.
  while (declarations.size() < kMaxPayload - 200) {
    declarations += "<!ENTITY e" + std::to_string(count) + " '&e" + std::to_string(count + 1) + ";'>";
    ++count;
  }
  // The last entity ends the chain with plain text, so expanding e0 must walk every link.
  declarations += "<!ENTITY e" + std::to_string(count) + " 'end'>";
  const std::string text = "<!DOCTYPE a [" + declarations + "]><a><b>&e0;</b></a>";
  ASSERT_LE(text.size(), kMaxPayload);
  EXPECT_EQ(TextOfB(text), "end");
}

TEST(XmlDocument, RandomlyDamagedDocumentsParseOrFailCleanly) {
  const std::string original =
      "<?xml version='1.0' encoding='UTF-8'?><!DOCTYPE Device [<!ENTITY v 'Velmar'>]>"
      "<Device xmlns:p='urn:p'><Vendor>&v; \xC3\xA9</Vendor><Name><![CDATA[n]]></Name>"
      "<Protocols><Protocol name='CAN' count='1'/><p:Protocol name='x' count='2'/></Protocols>"
      "<!-- c --><?pi x?></Device>";
  // A fixed seed makes all 3000 rounds repeat exactly, so a failure can be reproduced.
  std::mt19937 random(1234);
  // Markup delimiters, NUL, a lone continuation byte, a lead byte with nothing valid after it, and
  // two bytes that never occur in UTF-8.
  const uint8_t interesting[] = {'<', '>', '&', ';', '\'', '/', '!', '[', ']', '%', 0x00, 0x80, 0xC3, 0xFF, 0xFE};
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = Ascii(original);
    // One to four edits per round.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
      // At most four erasures from a document of over 200 bytes, so size() is never zero here.
      const size_t at = random() % bytes.size();
      // Overwrite with an interesting byte, delete, or insert a random byte; random() is cut to
      // its low 8 bits.
      switch (random() % 3) {
        case 0: bytes[at] = interesting[random() % sizeof(interesting)]; break;
        case 1: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random())); break;
      }
    }
    try {
      // Text() walks the whole tree, so an accepted document is read fully, not only parsed.
      XmlDocument::Parse(bytes).Root().Text();
      ++accepted;
    } catch (const XmlParseError&) {
    }
  }
  // Most damage breaks the document; some (inside text) does not. Both must end cleanly.
  EXPECT_GT(accepted, 0);
  // All 3000 being accepted would mean the damage never reached the parser's checks.
  EXPECT_LT(accepted, 3000);
}

}  // namespace
}  // namespace Velmar::Platform
