// How a streaming call treats a caller's buffer (input when compressing,
// output on either side): through the context's own buffer, or used in place
// because the caller keeps it unchanged for the whole frame.
#ifndef VARN_COMMON_BUFFER_MODE_H
#define VARN_COMMON_BUFFER_MODE_H

#include <cstdint>

namespace varn {

enum class BufferMode : uint8_t { buffered, stable };

}  // namespace varn

#endif  // VARN_COMMON_BUFFER_MODE_H
