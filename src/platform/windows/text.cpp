#include "platform/windows/windows_api.h"

namespace quorvel::platform::windows {

// Both directions follow UTF-8, except that a surrogate without its partner,
// which Windows allows in file names, is carried as the three bytes UTF-8
// would give its code point (as WTF-8 does). A name thus comes back from the
// program's narrow form unit for unit, and opens the file it named.

namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

void appendUtf16(std::wstring& out, char32_t point) {
  if (point < 0x10000) {
    out.push_back(static_cast<wchar_t>(point));
  } else {
    point -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
  }
}

// The code point of the sequence at `at`, which moves past it; U+FFFD for
// bytes that begin no sequence, as MultiByteToWideChar gives.
char32_t decodeOne(const std::string& text, std::size_t& at) {
  constexpr char32_t kReplacement = 0xFFFD;
  const auto lead = static_cast<unsigned char>(text[at++]);
  std::size_t extra = 0;
  char32_t point = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    point = lead & 0x1FU;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    point = lead & 0x0FU;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    point = lead & 0x07U;
    least = 0x10000;
  } else {
    return kReplacement;
  }
  for (std::size_t i = 0; i < extra; ++i) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80) {
      return kReplacement;
    }
    point = (point << 6) | (static_cast<unsigned char>(text[at++]) & 0x3FU);
  }
  return point < least || point > 0x10FFFF ? kReplacement : point;
}

}  // namespace

std::wstring widen(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    appendUtf16(wide, decodeOne(text, at));
  }
  return wide;
}

std::string narrow(const wchar_t* text, std::size_t size) {
  std::string utf8;
  utf8.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const auto unit = static_cast<char32_t>(text[i]);
    if (isHighSurrogate(unit) && i + 1 < size && isLowSurrogate(text[i + 1])) {
      appendUtf8(utf8,
                 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else {
      appendUtf8(utf8, unit);  // a lone surrogate too, as its three bytes
    }
  }
  return utf8;
}

}  // namespace quorvel::platform::windows
