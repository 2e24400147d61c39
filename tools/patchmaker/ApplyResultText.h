// The results of PATCHW32.dll's entry in words, for the operator reading `apply`.
#pragma once

namespace patchmaker {

const char* ApplyResultText(int result);

}  // namespace patchmaker
