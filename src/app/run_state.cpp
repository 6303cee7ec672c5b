#include "app/run_state.h"

namespace quorvel {

RunState runState;

}  // namespace quorvel
