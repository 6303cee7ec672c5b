// The output while it is written. Its bytes go to a hidden temporary file
// beside the output's name, which takes that name only when commit()
// succeeds; dropped uncommitted, the temporary file is removed and the name
// keeps whatever it held. There is no other way to finish an output.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "transform/byte_stream.h"

namespace quorvel {

class OutputFile final : public ByteSink {
 public:
  OutputFile() = default;
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Settles where the output for `outputPath` goes: done before the password
  // is asked, so that what the name leads to cannot change meanwhile. An
  // empty name is refused.
  void prepare(const std::string& outputPath, const platform::InputFile& input);

  // Creates the temporary file where prepare() settled. False when the
  // output may not be written there, or is `input` itself under another name.
  [[nodiscard]] bool begin(const platform::InputFile& input);

  bool write(const unsigned char* data, std::size_t length) override;

  // Flushes the bytes to the disk and puts the file in place of its name.
  // False, with the temporary file removed, when that failed.
  [[nodiscard]] bool commit();

 private:
  platform::OutputTarget target;
  platform::PendingOutput pending;
};

}  // namespace quorvel
