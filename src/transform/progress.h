// How a long transform tells the front end how far it has come.
#pragma once

#include <cstdint>
#include <functional>

namespace quorvel {

// Called with the number of input bytes done so far.
using ProgressObserver = std::function<void(std::int64_t bytesDone)>;

}  // namespace quorvel
