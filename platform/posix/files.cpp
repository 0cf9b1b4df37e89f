#include <stdio.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <new>
#include <string>

#include "platform/os.h"
#include "platform/posix/posix_platform.h"

namespace {

// A stream with the C run-time's Windows text mode: CR LF reads as LF, and
// every LF is written as CR LF, so the bytes on disk are those of Windows.
struct TextStream {
  FILE* file;
  bool ended;  // a Ctrl-Z (0x1A) ends the text, as the run-time's text mode does
};

constexpr int kEndOfText = 0x1A;

ssize_t readText(void* cookie, char* buffer, size_t size) {
  TextStream* stream = static_cast<TextStream*>(cookie);
  FILE* file = stream->file;
  size_t n = 0;
  while (n < size && !stream->ended) {
    int c = getc(file);
    if (c == EOF) break;
    if (c == kEndOfText) {
      stream->ended = true;
      break;
    }
    if (c == '\r') {
      int next = getc(file);
      if (next == '\n') {
        buffer[n++] = '\n';
        continue;
      }
      if (next != EOF) ungetc(next, file);
    }
    buffer[n++] = static_cast<char>(c);
  }
  return static_cast<ssize_t>(n);
}

ssize_t writeText(void* cookie, const char* buffer, size_t size) {
  FILE* file = static_cast<TextStream*>(cookie)->file;
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] == '\n' && putc('\r', file) == EOF) return i ? static_cast<ssize_t>(i) : -1;
    if (putc(buffer[i], file) == EOF) return i ? static_cast<ssize_t>(i) : -1;
  }
  // The outer stream calls here only when it flushes: pass the flush on, so
  // fflush on a text stream reaches the file as it does on Windows.
  if (fflush(file) != 0) return -1;
  return static_cast<ssize_t>(size);
}

int seekText(void* cookie, off64_t* offset, int whence) {
  TextStream* stream = static_cast<TextStream*>(cookie);
  FILE* file = stream->file;
  if (fseeko(file, static_cast<off_t>(*offset), whence) != 0) return -1;
  stream->ended = false;
  *offset = static_cast<off64_t>(ftello(file));
  return 0;
}

int closeText(void* cookie) {
  TextStream* stream = static_cast<TextStream*>(cookie);
  int result = fclose(stream->file);
  delete stream;
  return result;
}

}  // namespace

namespace platform {

std::FILE* osOpenFile(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  std::string posixMode;
  bool binary = false;
  for (const char* m = mode; *m; ++m) {
    if (*m == 'b') binary = true;
    if (*m != 't') posixMode += *m;
  }
  std::string resolved = posix::resolvePath(path);
  struct stat info;
  if (stat(resolved.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    // Linux opens a folder for reading; the C run-time on Windows refuses.
    errno = EACCES;
    return nullptr;
  }
  if (binary) return fopen(resolved.c_str(), posixMode.c_str());
  std::string underlyingMode = posixMode + "b";
  FILE* file = fopen(resolved.c_str(), underlyingMode.c_str());
  if (!file) return nullptr;
  TextStream* stream = nullptr;
  try {
    stream = new TextStream{file, false};  // plain new: pairs with the delete in closeText
  } catch (...) {
  }
  if (!stream) {
    fclose(file);
    return nullptr;
  }
  cookie_io_functions_t functions{readText, writeText, seekText, closeText};
  FILE* text = fopencookie(stream, posixMode.c_str(), functions);
  if (!text) {
    fclose(file);
    delete stream;
  }
  return text;
}

}  // namespace platform
