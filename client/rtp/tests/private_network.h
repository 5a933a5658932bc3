// A private network namespace for multicast tests: only loopback, with the
// multicast range routed over it, so that group traffic never leaves the test.
#pragma once
#include <string>

namespace qel::client::test {

// Moves the calling thread into a new network namespace and brings its
// loopback interface up. Where the process may not do that itself, a user
// namespace that maps the user to root is made first, as `unshare -rn` does
// (which works only in a single-threaded process). Empty text on success,
// else why not.
std::string EnterPrivateNetwork();

// Routes 224.0.0.0/4 over loopback in the calling thread's namespace. Empty
// text on success, else why not.
std::string RouteMulticastOverLoopback();

}  // namespace qel::client::test
