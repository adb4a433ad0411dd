/*
 * Converts text between UTF-8 and CP932 and writes or appends lines in CP932. Windows goes through
 * UTF-16 with the system calls; elsewhere iconv converts directly, with one converter per thread
 * and direction. Either way, text that does not convert throws instead of being altered. Lines are
 * joined and converted as a whole before the file functions are called.
 */
#include "common/ansifile.h"

#include <stdexcept>

#include "common/filewrite.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace orb {
namespace {

#ifdef _WIN32

constexpr UINT Cp932 = 932;

std::wstring ToWide(UINT codePage, std::string_view text, const char* what) {
  // Empty text returns early because MultiByteToWideChar treats a length of 0 as an error.
  // Otherwise the first call only measures and the second fills a buffer of exactly that size.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wideSize =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wideSize <= 0) throw std::runtime_error(what);
  std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                          wideSize) != wideSize) {
    throw std::runtime_error(what);
  }
  return wide;
}

std::string FromWide(UINT codePage, const std::wstring& wide, const char* what) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // No best-fit substitutes and no silent "?": a character CP932 lacks is an error.
  const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  // For CP_UTF8 the system call requires a null pointer here and fails otherwise; invalid UTF-16
  // is caught by the flag instead.
  BOOL* usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
  const int narrowSize =
      WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, usedDefaultOut);
  if (narrowSize <= 0 || usedDefault) throw std::runtime_error(what);
  std::string narrow(static_cast<std::size_t>(narrowSize), '\0');
  if (WideCharToMultiByte(codePage, flags, wide.data(), size, narrow.data(), narrowSize, nullptr,
                          usedDefaultOut) != narrowSize ||
      usedDefault) {
    throw std::runtime_error(what);
  }
  return narrow;
}

#else

// One conversion with iconv. A character that the target cannot hold, and an invalid or
// cut-off input sequence, is an error rather than a silent substitute.
// Opening a converter loads its tables: each direction is opened once per thread and set back
// to its initial state before each use.
class Converter {
 public:
  // A failed iconv_open is not reported here but at the first Fresh(). The two names are kept as
  // pointers, so they must outlive the object, as string literals do.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)), to_(to), from_(from) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  // A copy would hold the same descriptor, and both destructors would close it.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t Fresh() {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("No converter from ") + from_ + " to " + to_);
    }
    // A call with null buffers returns the descriptor to its initial state, so a conversion that
    // failed halfway does not affect the next one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return cd_;
  }

 private:
  iconv_t cd_;
  const char* to_;
  const char* from_;
};

std::string Convert(Converter& converter, std::string_view text, const char* what) {
  iconv_t cd = converter.Fresh();
  // Only a first guess, enlarged below when needed: 3 bytes of input start with 3 * 2 + 16 = 22
  // bytes of room.
  std::string out(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());  // iconv's signature; the input is not changed
  std::size_t inLeft = text.size();
  std::size_t used = 0;
  bool failed = false;
  bool flushed = false;
  while (!flushed) {
    // Worked out anew on each pass, because resize may move the buffer; used keeps the position as
    // an offset.
    char* outPtr = out.data() + used;
    std::size_t outLeft = out.size() - used;
    // Once the input is consumed, one call without input ends any shift state.
    const bool flushing = inLeft == 0;
    const std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                    : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    used = static_cast<std::size_t>(outPtr - out.data());
    if (rc == static_cast<std::size_t>(-1)) {
      // A full buffer is not a failure: iconv has already advanced in and inLeft past what it
      // converted, so the next pass continues from there with twice the room.
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      failed = true;  // EILSEQ or EINVAL
      break;
    }
    // The loop ends only after the flushing call itself succeeds. Empty input goes straight to
    // that call and gives an empty result.
    flushed = flushing;
  }
  if (failed) throw std::runtime_error(what);
  out.resize(used);
  return out;
}

#endif

// Every line gets its ending, the last included: "a" and "b" become "a\r\nb\r\n", and an empty
// list becomes an empty string.
std::string JoinCp932Lines(const std::vector<std::string>& utf8Lines) {
  std::string utf8;
  for (const std::string& line : utf8Lines) {
    utf8 += line;
    utf8 += "\r\n";
  }
  return Utf8ToCp932(utf8);
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
  constexpr const char* what = "Text cannot be written in code page 932";
#ifdef _WIN32
  return FromWide(Cp932, ToWide(CP_UTF8, utf8, what), what);
#else
  // A descriptor carries conversion state, so threads must not share one; thread_local gives each
  // its own, opened at its first use.
  thread_local Converter converter("CP932", "UTF-8");
  return Convert(converter, utf8, what);
#endif
}

std::string Cp932ToUtf8(std::string_view cp932) {
  constexpr const char* what = "Invalid code page 932 text";
#ifdef _WIN32
  return FromWide(CP_UTF8, ToWide(Cp932, cp932, what), what);
#else
  thread_local Converter converter("UTF-8", "CP932");
  return Convert(converter, cp932, what);
#endif
}

void WriteAnsiLines(const std::filesystem::path& path, const std::vector<std::string>& utf8Lines) {
  // The conversion runs while the argument is evaluated, so a character CP932 lacks throws before
  // ReplaceFileContents is entered and the existing file stays as it was.
  ReplaceFileContents(path, JoinCp932Lines(utf8Lines));
}

void AppendAnsiLines(const std::filesystem::path& path, const std::vector<std::string>& utf8Lines) {
  // As above, one unconvertible line means that none of the lines are appended.
  AppendFileContents(path, JoinCp932Lines(utf8Lines));
}

}  // namespace orb
