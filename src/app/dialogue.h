// The password dialogue: shows the file, asks for the password and turns it
// into the key text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quorvel {

// Where the password's bytes come from: one read of up to `capacity` bytes,
// answered as every source answers (bytes, end of input, error, nothing yet).
using ByteReader = std::function<platform::ReadResult(char* data, std::size_t capacity)>;

// Reads one line through `read` and returns the key text of its bytes: the
// 32 lowercase hexadecimal digits of their MD5 digest. The line is the bytes
// up to the first newline, without it and without a carriage return directly
// before it, so a password piped from a Windows text file gives the same
// key; nothing else is trimmed, and the end of input ends the line. The bytes
// are hashed as they arrive, so a line of any length takes no more memory
// than a short one, and the read buffer is wiped afterwards.
[[nodiscard]] std::string readPasswordLine(const ByteReader& read);

// Shows the banner, the file line and the prompt, reads the password from
// standard input with echo off on a terminal, and returns its key text.
[[nodiscard]] std::string askForKey(std::string_view inputPath);

}  // namespace quorvel
