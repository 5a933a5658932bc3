#pragma once

namespace qel::client {

// The release notes in GBK, NUL-terminated, valid for the life of the process.
const char* ReleaseNotes();

}  // namespace qel::client
