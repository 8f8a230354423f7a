// Records that write themselves into a byte stream (the payload of a success response).
#pragma once

#include "j2534/ByteStream.h"

namespace Velmar::J2534 {

class ICanWriteToStream {
 public:
  virtual ~ICanWriteToStream() = default;
  virtual void WriteToStream(ByteStream& stream) const = 0;
};

}  // namespace Velmar::J2534
