// The error kinds of the system. Every failure is an exception carrying a message; the kind is
// the type, and its name is part of the "full description" that the server logs as a last
// resort ("Kind: message").
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace Velmar::J2534 {

// The general error: a message and nothing else. Base of every other kind.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override = default;

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The name of the error kind, as it appears in the full description.
  virtual std::string_view KindName() const noexcept { return "Exception"; }

  // Kind name, a colon, a blank and the message.
  std::string FullDescription() const;

 private:
  std::string message_;
};

#define VELMAR_ERROR_KIND(Kind, Base)                                  \
  class Kind : public Base {                                           \
   public:                                                             \
    using Base::Base;                                                  \
    std::string_view KindName() const noexcept override { return #Kind; } \
  };

// A call made in a state that does not allow it.
VELMAR_ERROR_KIND(InvalidOperationException, Exception)
// A wrong argument; the message is the argument's name or a fixed text.
VELMAR_ERROR_KIND(ArgumentException, Exception)
// An integer text that is not a number.
VELMAR_ERROR_KIND(FormatException, Exception)
// A number or count out of what can be represented (integer texts, negative array counts).
VELMAR_ERROR_KIND(OverflowException, Exception)
// A byte stream ended inside a value.
VELMAR_ERROR_KIND(EndOfStreamException, Exception)
// Native memory could not be allocated.
VELMAR_ERROR_KIND(OutOfMemoryException, Exception)
// A required object is absent (no payload, no Device element, a missing required element).
VELMAR_ERROR_KIND(NullReferenceException, Exception)
// The XML reader refused a document; the message is the reader's own.
VELMAR_ERROR_KIND(XmlException, Exception)

#undef VELMAR_ERROR_KIND

// An argument that must be given was not; names the argument.
class ArgumentNullException : public ArgumentException {
 public:
  explicit ArgumentNullException(std::string paramName);
  const std::string& ParamName() const noexcept { return paramName_; }
  std::string_view KindName() const noexcept override { return "ArgumentNullException"; }

 private:
  std::string paramName_;
};

// An argument outside its range; names the argument.
class ArgumentOutOfRangeException : public ArgumentException {
 public:
  explicit ArgumentOutOfRangeException(std::string paramName);
  const std::string& ParamName() const noexcept { return paramName_; }
  std::string_view KindName() const noexcept override { return "ArgumentOutOfRangeException"; }

 private:
  std::string paramName_;
};

// Messages for the two error kinds whose texts are our own choice.
inline constexpr std::string_view kEndOfStreamMessage = "Unable to read beyond the end of the stream.";
inline constexpr std::string_view kOverflowMessage = "Arithmetic operation resulted in an overflow.";
inline constexpr std::string_view kNullReferenceMessage = "Object reference not set to an instance of an object.";

}  // namespace Velmar::J2534
