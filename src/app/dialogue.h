// The password dialogue: shows the file, asks for the password and turns it
// into the key text.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/platform.h"
#include "transform/cipher_key.h"

namespace quorvel {

// Where the password's bytes come from: one read of up to `capacity` bytes,
// answered as every source answers (bytes, end of input, error, nothing yet).
using ByteReader = std::function<platform::ReadResult(char* data, std::size_t capacity)>;

// Waits until a source that answered "nothing yet" has bytes or its end to
// give; false when it cannot be waited on.
using InputWaiter = std::function<bool()>;

// Reads one line through `read` and writes the key text of its bytes into
// `key`: the 32 lowercase hexadecimal digits of their MD5 digest. The line is the bytes
// up to the first newline, without it and without a carriage return directly
// before it, so a password piped from a Windows text file gives the same
// key; nothing else is trimmed, and the end of input ends the line (no bytes
// at all: the empty password). A source with nothing yet is waited on
// through `wait`. The bytes are hashed as they arrive, so a line of any
// length takes no more memory than a short one, and the read buffer and the
// digest are wiped however the read ends.
//
// False when the source reports an error, or cannot be waited on: a
// password that could not be read is no password, not an empty one.
[[nodiscard]] bool readPasswordLine(const ByteReader& read, const InputWaiter& wait,
                                    CipherKey& key);

// Shows the banner, the file line and the prompt, reads the password from
// standard input with echo off on a terminal, and writes its key text into
// `key`; false when standard input could not be read.
[[nodiscard]] bool askForKey(std::string_view inputPath, CipherKey& key);

}  // namespace quorvel
