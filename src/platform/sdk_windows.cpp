// Windows builds take everything from the SDK; this unit only checks that the
// SDK's structure layouts are the ones the format-block code relies on.
#include "platform/sdk.h"
