// Sequential text files on the host's file system, with DOS error numbers.
#include "platform/internal.h"
#include "platform/platform.h"

namespace zorax {

void internal::ResetFiles() {}

}  // namespace zorax
