// The durable write at its simplest, the yardstick for a run of the program:
// the same number of bytes, by the same safe protocol (a new file beside the
// target, flushed, renamed onto it, the folder flushed), and nothing else. It
// reads no input and transforms nothing.
//   reference_writer TARGET BYTES
// Writes 4 MiB at a time with O_DIRECT from one 2 MiB-aligned buffer backed
// by huge pages, which the disk receives in the largest requests it takes;
// the unaligned tail goes through the page cache.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr std::size_t kChunk = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kBlock = 4096;

[[noreturn]] void fail(const char* what) {
  (void)std::fprintf(stderr, "reference_writer: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

unsigned char* hugePageBuffer() {
  void* mapped = ::mmap(nullptr, kChunk + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    fail("mmap");
  }
  const auto address = reinterpret_cast<std::uintptr_t>(mapped);
  auto* buffer =
      static_cast<unsigned char*>(mapped) + (kHugePage - address % kHugePage) % kHugePage;
  (void)::madvise(buffer, kChunk, MADV_HUGEPAGE);
  std::mt19937_64 random(std::random_device{}());
  for (std::size_t i = 0; i < kChunk; i += sizeof(std::uint64_t)) {
    const std::uint64_t word = random();
    std::memcpy(buffer + i, &word, sizeof word);
  }
  return buffer;
}

void writeAll(int descriptor, const unsigned char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(descriptor, data, length);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      fail("write");
    }
    data += put;
    length -= static_cast<std::size_t>(put);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    (void)std::fprintf(stderr, "usage: reference_writer TARGET BYTES\n");
    return 2;
  }
  const std::string target = argv[1];
  const auto size = static_cast<std::uint64_t>(std::strtoull(argv[2], nullptr, 10));
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string temporary = folder + ".reference-writer.part";
  unsigned char* buffer = hugePageBuffer();

  const int descriptor =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_DIRECT, 0600);
  if (descriptor < 0) {
    fail("open");
  }
  std::uint64_t left = size;
  while (left >= kBlock) {
    const std::size_t length =
        left >= kChunk ? kChunk : static_cast<std::size_t>(left / kBlock * kBlock);
    writeAll(descriptor, buffer, length);
    left -= length;
  }
  if (left > 0) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_DIRECT) != 0) {
      fail("fcntl");
    }
    writeAll(descriptor, buffer, static_cast<std::size_t>(left));
  }
  if (::fdatasync(descriptor) != 0 || ::close(descriptor) != 0) {
    fail("fdatasync");
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    fail("rename");
  }
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || ::fsync(directory) != 0 || ::close(directory) != 0) {
    fail("folder fsync");
  }
  return 0;
}
