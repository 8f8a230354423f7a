// The XML document reader over expat, the same on both targets. expat does the well-formedness
// checks, the encodings, entity expansion and its own billion-laughs accounting; this file
// builds the element tree from its callbacks and adds the refusals expat leaves to its user.
#include "platform/XmlDocument.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

#include "platform/SingleByteEncoding.h"

// Both expat builds we link (Debian's package, and ours from Debian's source for Windows) have
// DTD support; expat.h declares the amplification limits only when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

namespace Velmar::Platform {

namespace {

// Separates namespace URI, local name and prefix in the names expat reports. U+0001 is not an
// XML 1.0 character, so it can appear in neither a name nor a namespace URI.
constexpr XML_Char kNamespaceSeparator = '\x01';

// Entity expansion beyond this many bytes is checked against the amplification limit below.
// expat's defaults (8 MiB, 100x) would let a payload of a few kilobytes expand into millions of
// elements; a document that is read whole into a tree is held to much less.
constexpr unsigned long long kAmplificationThreshold = 64 * 1024;
constexpr float kMaxAmplification = 10.0f;

// Fed to expat in pieces, so that sizes beyond its int length never reach it.
constexpr size_t kChunkSize = 1 << 20;

bool IsXmlWhitespace(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

struct ExpandedName {
  std::string namespaceUri;
  std::string localName;
  std::string qualifiedName;
};

// expat reports "uri SEP local SEP prefix", "uri SEP local" (default namespace) or "local".
ExpandedName SplitName(const XML_Char* reported) {
  const std::string_view name(reported);
  const size_t first = name.find(kNamespaceSeparator);
  if (first == std::string_view::npos) {
    return {std::string(), std::string(name), std::string(name)};
  }
  ExpandedName result;
  result.namespaceUri = std::string(name.substr(0, first));
  const std::string_view rest = name.substr(first + 1);
  const size_t second = rest.find(kNamespaceSeparator);
  result.localName = std::string(rest.substr(0, second));
  if (second == std::string_view::npos) {
    result.qualifiedName = result.localName;
  } else {
    result.qualifiedName = std::string(rest.substr(second + 1)) + ":" + result.localName;
  }
  return result;
}

}  // namespace

class XmlDocumentBuilder {
 public:
  XmlDocumentBuilder() : parser_(XML_ParserCreateNS(nullptr, kNamespaceSeparator)) {
    if (parser_ == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetReturnNSTriplet(parser_, XML_TRUE);
    XML_SetElementHandler(parser_, &OnStartElement, &OnEndElement);
    XML_SetCharacterDataHandler(parser_, &OnCharacterData);
    XML_SetCdataSectionHandler(parser_, &OnStartCdata, &OnEndCdata);
    XML_SetCommentHandler(parser_, &OnComment);
    XML_SetProcessingInstructionHandler(parser_, &OnProcessingInstruction);
    XML_SetExternalEntityRefHandler(parser_, &OnExternalEntityRef);
    XML_SetSkippedEntityHandler(parser_, &OnSkippedEntity);
    XML_SetUnknownEncodingHandler(parser_, &OnUnknownEncoding, this);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kAmplificationThreshold);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaxAmplification);
  }
  ~XmlDocumentBuilder() { XML_ParserFree(parser_); }
  XmlDocumentBuilder(const XmlDocumentBuilder&) = delete;
  XmlDocumentBuilder& operator=(const XmlDocumentBuilder&) = delete;

  XmlDocument Build(std::span<const uint8_t> bytes) {
    size_t offset = 0;
    do {
      const size_t length = std::min(kChunkSize, bytes.size() - offset);
      const bool last = offset + length == bytes.size();
      const char* data = reinterpret_cast<const char*>(bytes.data()) + offset;
      if (XML_Parse(parser_, data, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
        Fail();
      }
      offset += length;
    } while (offset < bytes.size());
    return XmlDocument(std::move(root_));
  }

 private:
  [[noreturn]] void Fail() {
    if (failure_) std::rethrow_exception(failure_);
    std::string message = refusal_.empty() ? std::string(XML_ErrorString(XML_GetErrorCode(parser_))) : refusal_;
    message += " (line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(parser_) + 1) + ")";
    throw XmlParseError(message);
  }

  // Stops the parse from inside a callback; Build then raises with this message.
  void Refuse(std::string message) {
    if (refusal_.empty()) refusal_ = std::move(message);
    XML_StopParser(parser_, XML_FALSE);
  }
  bool Stopped() const noexcept { return !refusal_.empty() || failure_ != nullptr; }

  void StartElement(const XML_Char* name, const XML_Char** attributes) {
    FlushText(false);
    if (open_.size() >= static_cast<size_t>(XmlDocument::kMaxDepth)) {
      Refuse("elements nested deeper than " + std::to_string(XmlDocument::kMaxDepth) + " levels");
      return;
    }
    std::unique_ptr<XmlElement> element(new XmlElement());
    ExpandedName expanded = SplitName(name);
    element->name_ = std::move(expanded.qualifiedName);
    element->localName_ = std::move(expanded.localName);
    element->namespaceUri_ = std::move(expanded.namespaceUri);
    for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
      element->attributes_.emplace_back(SplitName(attribute[0]).qualifiedName, attribute[1]);
    }
    XmlElement* raw = element.get();
    if (open_.empty()) {
      root_ = std::move(element);
    } else {
      XmlElement& parent = *open_.back();
      parent.content_.emplace_back(parent.children_.size());
      parent.children_.push_back(std::move(element));
    }
    open_.push_back(raw);
  }

  // Ends the current run of character data: a run of white space alone is dropped, except in a
  // CDATA section, which is always kept.
  void FlushText(bool cdata) {
    if (pending_.empty()) return;
    if (!open_.empty() && (cdata || !IsXmlWhitespace(pending_))) {
      open_.back()->content_.emplace_back(std::move(pending_));
    }
    pending_.clear();
  }

  // No exception may unwind through expat's C frames: a failure inside a callback (memory is all
  // that can fail there) stops the parse and is raised again once expat has returned.
  template <typename Body>
  static void Callback(void* userData, Body&& body) noexcept {
    auto& self = *static_cast<XmlDocumentBuilder*>(userData);
    if (self.Stopped()) return;
    try {
      body(self);
    } catch (...) {
      self.failure_ = std::current_exception();
      XML_StopParser(self.parser_, XML_FALSE);
    }
  }

  static void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    Callback(userData, [&](XmlDocumentBuilder& self) { self.StartElement(name, attributes); });
  }

  static void XMLCALL OnEndElement(void* userData, const XML_Char*) {
    Callback(userData, [](XmlDocumentBuilder& self) {
      self.FlushText(false);
      self.open_.pop_back();
    });
  }

  static void XMLCALL OnCharacterData(void* userData, const XML_Char* text, int length) {
    Callback(userData, [&](XmlDocumentBuilder& self) { self.pending_.append(text, static_cast<size_t>(length)); });
  }

  static void XMLCALL OnStartCdata(void* userData) {
    Callback(userData, [](XmlDocumentBuilder& self) { self.FlushText(false); });
  }

  static void XMLCALL OnEndCdata(void* userData) {
    Callback(userData, [](XmlDocumentBuilder& self) { self.FlushText(true); });
  }

  // Comments and processing instructions are not kept, but they end a run of text.
  static void XMLCALL OnComment(void* userData, const XML_Char*) {
    Callback(userData, [](XmlDocumentBuilder& self) { self.FlushText(false); });
  }

  static void XMLCALL OnProcessingInstruction(void* userData, const XML_Char*, const XML_Char*) {
    Callback(userData, [](XmlDocumentBuilder& self) { self.FlushText(false); });
  }

  // External entities are never fetched; a reference to one in the content would silently lose
  // its text, so it is refused (expat reports it as an error in external entity handling).
  static int XMLCALL OnExternalEntityRef(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                         const XML_Char*) {
    return XML_STATUS_ERROR;
  }

  // A general entity expat cannot expand (declared in an external DTD that is not read, or after
  // an unread parameter entity) would likewise vanish from the text.
  static void XMLCALL OnSkippedEntity(void* userData, const XML_Char* name, int isParameterEntity) {
    if (isParameterEntity) return;
    Callback(userData, [&](XmlDocumentBuilder& self) {
      self.Refuse(std::string("reference to an entity that is not declared in the document: ") + name);
    });
  }

  // expat reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII itself; any other declared encoding is
  // read when it is a single-byte encoding the platform has a table for. Multi-byte encodings
  // are refused: expat would need a converter for each.
  static int XMLCALL OnUnknownEncoding(void* data, const XML_Char* name, XML_Encoding* info) {
    auto& self = *static_cast<XmlDocumentBuilder*>(data);
    try {
      const std::optional<SingleByteEncoding::Table> table = SingleByteEncoding::ByName(name);
      if (table) {
        std::copy(table->begin(), table->end(), info->map);
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
      }
      self.refusal_ = std::string("the encoding \"") + name +
                      "\" cannot be read: the reader takes UTF-8, UTF-16 and single-byte encodings";
    } catch (...) {
      self.failure_ = std::current_exception();
    }
    return XML_STATUS_ERROR;
  }

  XML_Parser parser_;
  std::unique_ptr<XmlElement> root_;
  std::vector<XmlElement*> open_;
  std::string pending_;
  std::string refusal_;
  std::exception_ptr failure_;
};

XmlElement::~XmlElement() = default;

const XmlElement* XmlElement::FirstChild(std::string_view name) const noexcept {
  for (const auto& child : children_) {
    if (child->name_ == name) return child.get();
  }
  return nullptr;
}

const std::string* XmlElement::Attribute(std::string_view name) const noexcept {
  for (const auto& [attributeName, value] : attributes_) {
    if (attributeName == name) return &value;
  }
  return nullptr;
}

std::string XmlElement::Text() const {
  std::string text;
  AppendText(text);
  return text;
}

// Recursion is bounded by the nesting depth the parser accepts.
void XmlElement::AppendText(std::string& text) const {
  for (const auto& item : content_) {
    if (const auto* run = std::get_if<std::string>(&item)) {
      text += *run;
    } else {
      children_[std::get<size_t>(item)]->AppendText(text);
    }
  }
}

XmlDocument XmlDocument::Parse(std::span<const uint8_t> bytes) {
  XmlDocumentBuilder builder;
  return builder.Build(bytes);
}

}  // namespace Velmar::Platform
