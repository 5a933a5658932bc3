// Exports never let an exception (allocation, thread creation) unwind into
// the caller: Guarded runs the body and turns one into the failure value.
#pragma once

namespace qel::player {

template <typename R, typename F>
R Guarded(R failure, F&& body) {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace qel::player
