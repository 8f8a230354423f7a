// A read-only XML document, parsed whole from bytes: the element tree with names, namespaces,
// attributes and text. The device definition is its one reader. Parsing is strict and bounded:
// external DTDs and entities are never fetched, entity expansion and nesting depth are limited,
// and every refusal is an XmlParseError, whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Velmar::Platform {

// The bytes are not a well-formed XML document, or one this reader refuses. The message is the
// reader's own, with the line and column where it stopped.
class XmlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class XmlElement {
 public:
  XmlElement(const XmlElement&) = delete;
  XmlElement& operator=(const XmlElement&) = delete;
  ~XmlElement();

  // The name as written in the document, prefix included ("Device", "p:Device").
  const std::string& Name() const noexcept { return name_; }
  const std::string& LocalName() const noexcept { return localName_; }
  // The namespace the element is in; empty when it is in none.
  const std::string& NamespaceUri() const noexcept { return namespaceUri_; }

  // The child elements, in document order.
  const std::vector<std::unique_ptr<XmlElement>>& Children() const noexcept { return children_; }

  // The first child element whose name as written is the given one, or null.
  const XmlElement* FirstChild(std::string_view name) const noexcept;

  // The value of the attribute whose name as written is the given one, or null.
  const std::string* Attribute(std::string_view name) const noexcept;

  // All text inside the element, nested elements and CDATA sections included, entities
  // expanded, not trimmed. A run of character data made of white space alone is not kept.
  std::string Text() const;

 private:
  friend class XmlDocumentBuilder;
  XmlElement() = default;
  void AppendText(std::string& text) const;

  std::string name_;
  std::string localName_;
  std::string namespaceUri_;
  std::vector<std::pair<std::string, std::string>> attributes_;  // name as written, value
  std::vector<std::unique_ptr<XmlElement>> children_;
  // Text runs and child elements (by index into children_) in document order.
  std::vector<std::variant<std::string, size_t>> content_;
};

class XmlDocument {
 public:
  // The deepest element nesting accepted; deeper documents are refused.
  static constexpr int kMaxDepth = 256;

  // Parses one whole document. The encoding comes from a byte-order mark or the XML
  // declaration (UTF-8, UTF-16 LE/BE, ISO-8859-1, US-ASCII, and the single-byte encodings of
  // SingleByteEncoding), UTF-8 when there is neither.
  static XmlDocument Parse(std::span<const uint8_t> bytes);

  const XmlElement& Root() const noexcept { return *root_; }

 private:
  friend class XmlDocumentBuilder;
  explicit XmlDocument(std::unique_ptr<XmlElement> root) : root_(std::move(root)) {}

  std::unique_ptr<XmlElement> root_;
};

}  // namespace Velmar::Platform
