/*
 * Answers the base class's name test and deletes the allocator only when owned.
 */
#include "platform/umc/base_codec.h"

#include <cstring>

namespace UMC {

bool BaseCodec::IsKindOf(const char* className) const { return className && std::strcmp(className, "BaseCodec") == 0; }

BaseCodec::~BaseCodec() {
    if (ownAllocator_)
        delete allocator_;
}

}  // namespace UMC
