// The device definition read from its XML payload: the fields, the integer texts, the missing
// elements and their order, the protocol table, and the errors of a payload that is no document.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HexBytes.h"
#include "j2534/Exception.h"
#include "j2534/MemoryStream.h"
#include "j2534/PassThruDeviceDefinition.h"

namespace Velmar::J2534 {
namespace {

using TestSupport::Ascii;
using Protocols = std::map<std::string, int32_t>;

// The stream is a local, so the returned definition outlives the stream it was read from.
PassThruDeviceDefinition Read(const std::vector<uint8_t>& bytes) {
  MemoryStream stream(bytes);
  return PassThruDeviceDefinition::FromXml(&stream);
}

// Ascii turns the text into the byte payload, so single-byte code page letters written as escapes
// in a literal reach the reader as those bytes.
PassThruDeviceDefinition Read(std::string_view xml) { return Read(Ascii(xml)); }

// A definition document whose elements are the defaults below, each replaced by the given
// content, or left out when that is none.
std::string Document(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes = {},
                     std::string_view extra = "") {
  // Defaults are listed in document order. A change replaces an element's content in its place,
  // and nullopt drops that element. For example, {{"Name", std::nullopt}} writes a Device with
  // five elements and no Name.
  std::vector<std::pair<std::string, std::optional<std::string>>> elements = {
      {"Vendor", "Velmar"},
      {"Name", "Velmar VCI"},
      {"ConfigApplication", "C:\\Velmar\\Config.exe"},
      {"FunctionLibrary", "C:\\Velmar\\vci32.dll"},
      {"J2534Version", "0"},
      {"J2534PlatformTarget", "0"},
  };
  for (const auto& [name, content] : changes) {
    bool replaced = false;
    for (auto& element : elements) {
      if (element.first == name) {
        element.second = content;
        replaced = true;
      }
    }
    // Names not among the defaults, such as DeviceApiNameDesignation, are appended after them in
    // the order given.
    if (!replaced) elements.emplace_back(name, content);
  }
  std::string xml = "<Device>";
  for (const auto& [name, content] : elements) {
    // Content is pasted in without escaping, so tests can pass CDATA sections, entity references
    // or other markup as an element's text.
    if (content) xml += "<" + name + ">" + *content + "</" + name + ">";
  }
  // The extra text lands after all elements and just before the closing tag. It carries Protocols
  // blocks, duplicate elements or stray children.
  return xml + std::string(extra) + "</Device>";
}

template <typename Error>
void ExpectError(std::string_view xml, std::string_view label) {
  // The case passes only when Error is thrown. Any other Exception is reported with its full
  // description. The Error handler comes first, so it wins when Error itself derives from
  // Exception.
  try {
    Read(xml);
    ADD_FAILURE() << label << ": no error";
  } catch (const Error&) {
  } catch (const Exception& error) {
    ADD_FAILURE() << label << ": " << error.FullDescription();
  }
}

TEST(PassThruDeviceDefinition, ReadsEveryField) {
  // Exercises a declaration, a comment, a root attribute, an unknown element, an entity reference
  // and elements in shuffled order. Every field is still found by name.
  const auto definition = Read(
      "<?xml version='1.0' encoding='utf-8'?>\n"
      "<!-- written by the client -->\n"
      "<Device build='7'>\n"
      "  <J2534PlatformTarget>-1</J2534PlatformTarget>\n"
      "  <Unknown>ignored</Unknown>\n"
      "  <Name>Velmar VCI &amp; Co</Name>\n"
      "  <J2534Version>1</J2534Version>\n"
      "  <FunctionLibrary>C:\\Program Files\\Velmar\\vci32.dll</FunctionLibrary>\n"
      "  <Vendor>Velmar</Vendor>\n"
      "  <DeviceApiNameDesignation>VCI-1</DeviceApiNameDesignation>\n"
      "  <ConfigApplication>C:\\Program Files\\Velmar\\Config.exe</ConfigApplication>\n"
      "  <Protocols><Protocol name='CAN' count='2'/><Protocol name='ISO15765' count='2'/></Protocols>\n"
      "</Device>\n");
  EXPECT_EQ(definition.Vendor(), "Velmar");
  EXPECT_EQ(definition.Name(), "Velmar VCI & Co");
  EXPECT_EQ(definition.ToString(), "Velmar VCI & Co");
  EXPECT_EQ(definition.ConfigApplication(), "C:\\Program Files\\Velmar\\Config.exe");
  EXPECT_EQ(definition.FunctionLibrary(), "C:\\Program Files\\Velmar\\vci32.dll");
  EXPECT_EQ(definition.DeviceApiNameDesignation(), std::optional<std::string>("VCI-1"));
  // The text 1 reads as v500. The namespace test below shows that the default 0 reads as v404.
  EXPECT_EQ(definition.J2534Version(), J2534Version::v500);
  EXPECT_EQ(definition.J2534PlatformTarget(), -1);
  EXPECT_EQ(definition.Protocols().Table(), (Protocols{{"CAN", 2}, {"ISO15765", 2}}));
}

TEST(PassThruDeviceDefinition, TextsAreTakenWholeAndOnlyTheFirstElementCounts) {
  // Text with other characters keeps its surrounding spaces, but whitespace-only text reads as
  // empty. CDATA content comes back verbatim, including its inner spaces.
  EXPECT_EQ(Read(Document({{"Name", "  spaced  "}})).Name(), "  spaced  ");
  EXPECT_EQ(Read(Document({{"Name", "   "}})).Name(), "");
  EXPECT_EQ(Read(Document({{"Name", "<![CDATA[ <raw> ]]>"}})).Name(), " <raw> ");
  // The duplicate Name and Vendor come after the defaults and are ignored, because only the first
  // element of each name is read.
  EXPECT_EQ(Read(Document({}, "<Name>second</Name><Vendor>other</Vendor>")).Name(), "Velmar VCI");
  // The optional designation distinguishes absence (nullopt) from presence. Present but empty or
  // whitespace-only content gives an empty string, not nullopt.
  EXPECT_EQ(Read(Document()).DeviceApiNameDesignation(), std::nullopt);
  EXPECT_EQ(Read(Document({{"DeviceApiNameDesignation", ""}})).DeviceApiNameDesignation(), std::optional<std::string>(""));
  EXPECT_EQ(Read(Document({{"DeviceApiNameDesignation", " "}})).DeviceApiNameDesignation(), std::optional<std::string>(""));
}

TEST(PassThruDeviceDefinition, IntegerTextsFollowTheDecimalRule) {
  // Surrounding white space and a leading + or - are accepted. Values 5 and -7 have no named
  // version but are still taken as cast enum values.
  const std::pair<const char*, int32_t> versions[] = {{" 1 ", 1}, {"+0", 0}, {"5", 5}, {"\n-7\t", -7}};
  for (const auto& [text, value] : versions) {
    EXPECT_EQ(Read(Document({{"J2534Version", text}})).J2534Version(), static_cast<J2534Version>(value)) << text;
  }
  EXPECT_EQ(Read(Document({{"J2534PlatformTarget", "2147483647"}})).J2534PlatformTarget(), INT32_MAX);

  // Only signed decimal digits are read. A fraction, a hex prefix, empty or whitespace-only text,
  // a word, or digits split by a space each give FormatException for both integer fields.
  for (const char* text : {"1.0", "0x1", "", "   ", "one", "1 0"}) {
    ExpectError<FormatException>(Document({{"J2534Version", text}}), text);
    ExpectError<FormatException>(Document({{"J2534PlatformTarget", text}}), text);
  }
  // One past the int32 range on either side gives OverflowException, not FormatException, so the
  // range check is separate from the syntax check.
  for (const char* text : {"2147483648", "-2147483649"}) {
    ExpectError<OverflowException>(Document({{"J2534Version", text}}), text);
    ExpectError<OverflowException>(Document({{"J2534PlatformTarget", text}}), text);
  }
}

TEST(PassThruDeviceDefinition, MissingPartsAreNullReferences) {
  // A root other than Device, or a prefixed Device in a namespace, is reported as
  // NullReferenceException rather than as an XmlException.
  ExpectError<NullReferenceException>("<Devices><Vendor>V</Vendor></Devices>", "root Devices");
  ExpectError<NullReferenceException>("<d:Device xmlns:d='urn:d'/>", "prefixed root");
  // Each of the six required elements, when dropped, gives NullReferenceException.
  for (const char* name : {"Vendor", "Name", "ConfigApplication", "FunctionLibrary", "J2534Version", "J2534PlatformTarget"}) {
    ExpectError<NullReferenceException>(Document({{name, std::nullopt}}), name);
  }
  // Names are matched exactly.
  ExpectError<NullReferenceException>(
      Document({{"Vendor", std::nullopt}}, "<vendor>V</vendor>"), "lower-case vendor");

  // A null stream pointer gives NullReferenceException, the same kind as a missing element.
  MemoryStream* none = nullptr;
  EXPECT_THROW(PassThruDeviceDefinition::FromXml(none), NullReferenceException);
}

TEST(PassThruDeviceDefinition, TheFirstFailingStepDecides) {
  // Fields are read one after another, and the first failure throws. Vendor and FunctionLibrary
  // are checked before J2534Version, and J2534Version is both found and parsed before
  // J2534PlatformTarget is looked up.
  ExpectError<NullReferenceException>(
      Document({{"Vendor", std::nullopt}, {"J2534Version", "x"}}), "missing Vendor before bad version");
  ExpectError<NullReferenceException>(
      Document({{"FunctionLibrary", std::nullopt}, {"J2534PlatformTarget", "99999999999"}}),
      "missing library before overflow");
  ExpectError<FormatException>(
      Document({{"J2534Version", "x"}, {"J2534PlatformTarget", std::nullopt}}), "bad version before missing target");
  ExpectError<NullReferenceException>(
      Document({{"J2534Version", std::nullopt}, {"J2534PlatformTarget", "x"}}), "missing version before bad target");
  ExpectError<OverflowException>(
      Document({{"J2534Version", "2147483648"}, {"J2534PlatformTarget", "x"}}), "overflow before bad target");
}

TEST(PassThruDeviceDefinition, ProtocolTable) {
  // No Protocols element, or an empty one, gives an empty table. Names are trimmed and
  // case-sensitive, and a later duplicate overwrites an earlier one, so CAN 1 then " CAN " 2
  // leaves CAN 2. Entries lacking a count, or with a non-numeric or overflowing count, are
  // skipped, as are those lacking a name or with an empty one. Count " 4 " and count -1 are kept.
  // The name "   " is kept as the empty key, so the empty-name check runs before trimming.
  const std::pair<const char*, Protocols> cases[] = {
      {"", {}},
      {"<Protocols/>", {}},
      {"<Protocols><Protocol name='CAN' count='1'/><Protocol name=' CAN ' count='2'/></Protocols>", {{"CAN", 2}}},
      {"<Protocols><Protocol name='CAN' count='1'/><Protocol name='can' count='3'/></Protocols>",
       {{"CAN", 1}, {"can", 3}}},
      {"<Protocols><Protocol name='J1850VPW'/><Protocol name='ISO9141' count='two'/>"
       "<Protocol name='J1850PWM' count='99999999999'/><Protocol count='1'/><Protocol name='' count='1'/>"
       "<Protocol name='SCI' count=' 4 '/></Protocols>",
       {{"SCI", 4}}},
      {"<Protocols><Protocol name='KWP' count='-1'/></Protocols>", {{"KWP", -1}}},
      {"<Protocols><Protocol name='   ' count='5'/></Protocols>", {{"", 5}}},
      // Trimming takes every Unicode white space: no-break, ideographic and line separator.
      {"<Protocols><Protocol name='\xC2\xA0\xE3\x80\x80" "CAN\xE2\x80\xA8\t' count='6'/></Protocols>",
       {{"CAN", 6}}},
      {"<Protocols><Protocol name='\xE2\x80\x8B" "CAN' count='7'/></Protocols>", {{"\xE2\x80\x8B" "CAN", 7}}},
      {"<Protocols><Group><Protocol name='Deep' count='1'/></Group><Protocol name='Top' count='1'/></Protocols>",
       {{"Top", 1}}},
      {"<Protocols><Protocol name='A' count='1'>text</Protocol><protocol name='B' count='1'/>"
       "<p:Protocol xmlns:p='urn:p' name='C' count='1'/></Protocols>",
       {{"A", 1}}},
  };
  for (const auto& [protocols, expected] : cases) {
    EXPECT_EQ(Read(Document({}, protocols)).Protocols().Table(), expected) << protocols;
  }
  // A Protocol directly under Device is not read; only the first Protocols element counts.
  EXPECT_EQ(Read(Document({}, "<Protocol name='X' count='1'/><Protocols/><Protocols><Protocol name='Y' count='1'/></Protocols>"))
                .Protocols()
                .Table(),
            Protocols{});
}

TEST(PassThruDeviceDefinition, ADefaultNamespaceHidesOnlyTheProtocols) {
  // The default namespace on the root still leaves every required field readable, but the Protocol
  // entries inside it are not found.
  const std::string protocols = "<Protocols><Protocol name='CAN' count='1'/></Protocols>";
  std::string xml = Document({}, protocols);
  // The insert goes at offset 7, right after "<Device", so the namespace attribute lands inside
  // the root start tag.
  xml.insert(std::string("<Device").size(), " xmlns='urn:velmar:device'");
  const auto definition = Read(xml);
  EXPECT_EQ(definition.Name(), "Velmar VCI");
  EXPECT_EQ(definition.FunctionLibrary(), "C:\\Velmar\\vci32.dll");
  EXPECT_EQ(definition.J2534Version(), J2534Version::v404);
  EXPECT_EQ(definition.Protocols().Table(), Protocols{});

  // It is the namespace that counts: Protocol elements taken back out of it are found again.
  std::string undeclared = Document({}, "<Protocols xmlns=''><Protocol name='CAN' count='1'/></Protocols>");
  undeclared.insert(std::string("<Device").size(), " xmlns='urn:velmar:device'");
  EXPECT_EQ(Read(undeclared).Protocols().Table(), (Protocols{{"CAN", 1}}));
}

TEST(PassThruDeviceDefinition, ReadsUtf16WithAByteOrderMarkAndNoDeclaration) {
  // No XML declaration is given, so only the byte order mark tells the reader which UTF-16 byte
  // order to use. Results come back as UTF-8, for example ä as C3 A4 and € as E2 82 AC.
  const std::u16string text =
      u"\uFEFF<Device><Vendor>Velmar Ger\u00E4tebau</Vendor><Name>VCI \u20AC</Name>"
      u"<ConfigApplication>c</ConfigApplication><FunctionLibrary>C:\\vci.dll</FunctionLibrary>"
      u"<J2534Version>1</J2534Version><J2534PlatformTarget>0</J2534PlatformTarget>"
      u"<Protocols><Protocol name='CAN' count='1'/></Protocols></Device>";
  for (const bool bigEndian : {false, true}) {
    std::vector<uint8_t> bytes;
    for (const char16_t unit : text) {
      // Each 16-bit unit is split into two bytes, written low byte first for little-endian and
      // high byte first for big-endian. The mark U+FEFF becomes FF FE or FE FF.
      const auto high = static_cast<uint8_t>(unit >> 8);
      const auto low = static_cast<uint8_t>(unit & 0xFF);
      bytes.push_back(bigEndian ? high : low);
      bytes.push_back(bigEndian ? low : high);
    }
    const auto definition = Read(bytes);
    EXPECT_EQ(definition.Vendor(), "Velmar Ger\xC3\xA4tebau") << bigEndian;
    EXPECT_EQ(definition.Name(), "VCI \xE2\x82\xAC") << bigEndian;
    EXPECT_EQ(definition.J2534Version(), J2534Version::v500) << bigEndian;
    EXPECT_EQ(definition.Protocols().Table(), (Protocols{{"CAN", 1}})) << bigEndian;
  }
}

TEST(PassThruDeviceDefinition, ReadsADeclaredSingleByteEncoding) {
  // Under the declared ISO-8859-1, byte E4 is ä and is returned in UTF-8 as C3 A4.
  const auto definition =
      Read("<?xml version='1.0' encoding='ISO-8859-1'?>" + Document({{"Vendor", "Ger\xE4tebau"}}));
  EXPECT_EQ(definition.Vendor(), "Ger\xC3\xA4tebau");
  // As tools on Windows write them: plain ASCII, or the code page's own letters.
  EXPECT_EQ(Read("<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + Document()).FunctionLibrary(),
            "C:\\Velmar\\vci32.dll");
  // Byte 80 in windows-1252 and byte A4 in ISO-8859-15 both stand for the euro sign, returned in
  // UTF-8 as E2 82 AC.
  EXPECT_EQ(Read("<?xml version='1.0' encoding='windows-1252'?>" + Document({{"Name", "VCI \x80"}})).Name(),
            "VCI \xE2\x82\xAC");
  EXPECT_EQ(Read("<?xml version='1.0' encoding='ISO-8859-15'?>" + Document({{"Name", "VCI \xA4"}})).Name(),
            "VCI \xE2\x82\xAC");
}

TEST(PassThruDeviceDefinition, ReadsTheWholeStream) {
  // Longer than one read of the stream.
  const std::string path = "C:\\" + std::string(6000, 'p') + ".dll";
  // The path is 6007 characters long, and it must come back whole, with nothing lost between
  // reads.
  EXPECT_EQ(Read(Document({{"FunctionLibrary", path}})).FunctionLibrary(), path);
}

TEST(PassThruDeviceDefinition, APayloadThatIsNoDocumentIsAnXmlError) {
  // Rejected payloads are: empty input, bare text, a document cut after 40 characters, a second
  // root element, a multi-byte code page, and a DTD whose entities each reference the one before
  // twenty times.
  const std::string cases[] = {
      "",
      "Device",
      Document().substr(0, 40),
      Document() + "<Device/>",
      // A multi-byte code page: no target reads one.
      "<?xml version='1.0' encoding='windows-932'?>" + Document(),
      "<!DOCTYPE Device [<!ENTITY a 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>"
      "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
      "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
      "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]>" +
          Document({{"Name", "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"}}),
  };
  for (const std::string& xml : cases) {
    try {
      Read(xml);
      ADD_FAILURE() << "accepted: " << xml.substr(0, 80);
    } catch (const XmlException& error) {
      EXPECT_FALSE(error.Message().empty());
      EXPECT_EQ(error.FullDescription(), "XmlException: " + error.Message());
    }
  }
}

}  // namespace
}  // namespace Velmar::J2534
