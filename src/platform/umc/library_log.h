// FFmpeg's libraries print warnings to stderr; a filter runs inside other
// people's processes and prints nothing. Called before the first use.
#pragma once

namespace UMC {
void SilenceLibraryLog();
}
