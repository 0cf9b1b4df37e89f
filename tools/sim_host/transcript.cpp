/*
 * Logs the text of each plug-in call by zeroing the channels before it and reading them after it.
 * beforeCall and afterCall work as a pair around one call: the first keeps each channel's old
 * bytes, the second uses them to restore the tail. Both do nothing until open has succeeded.
 */
#include "tools/sim_host/transcript.h"

#include <algorithm>
#include <cstddef>

Transcript::~Transcript() {
  if (file_) std::fclose(file_);
}

bool Transcript::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void Transcript::beforeCall() {
  if (!file_) return;
  for (int channel = 0; channel < segments::kChannelCount; ++channel) {
    wasOpen_[channel] = channels_[channel].open(true);
    if (!wasOpen_[channel]) continue;
    saved_[channel] = channels_[channel].bytes();
    // From here the flag means that the old bytes were saved and wiped; afterCall restores nothing
    // without it.
    wasOpen_[channel] = !saved_[channel].empty() &&
                        channels_[channel].write(std::vector<char>(saved_[channel].size(), '\0'));
  }
}

void Transcript::afterCall(const char* session, double sessionTime) {
  if (!file_) return;
  for (int channel = 0; channel < segments::kChannelCount; ++channel) {
    if (!channels_[channel].open(true)) continue;
    std::vector<char> bytes = channels_[channel].bytes();
    if (bytes.empty()) continue;
    std::size_t length = 0;
    while (length < bytes.size() && bytes[length] != '\0') ++length;
    std::string text(bytes.data(), length);
    if (wasOpen_[channel] && saved_[channel].size() == bytes.size()) {
      // Put back what the call did not overwrite.
      std::copy(saved_[channel].begin() + static_cast<std::ptrdiff_t>(length), saved_[channel].end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(length));
      channels_[channel].write(bytes);
    }
    // An empty text is what a wiped segment shows when the call left it alone.
    if (text.empty() || text == last_[channel]) continue;
    last_[channel] = text;
    std::fprintf(file_, "%s\t%s\t%.1f\t", segments::channelLabel(channel), session, sessionTime);
    for (char c : text) {
      if (c == '\\')
        std::fputs("\\\\", file_);
      else if (c == '\n')
        std::fputs("\\n", file_);
      else if (c == '\r')
        std::fputs("\\r", file_);
      else
        std::fputc(c, file_);
    }
    std::fputc('\n', file_);
  }
}
