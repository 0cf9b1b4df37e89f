#include "tools/sim_host/transcript.h"

#include <cstring>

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
    std::memcpy(saved_[channel], channels_[channel].bytes(), segments::kSegmentSize);
    std::memset(channels_[channel].bytes(), 0, segments::kSegmentSize);
  }
}

void Transcript::afterCall(const char* session, double sessionTime) {
  if (!file_) return;
  for (int channel = 0; channel < segments::kChannelCount; ++channel) {
    if (!channels_[channel].open(true)) continue;
    std::string text = channels_[channel].text();
    if (wasOpen_[channel]) {
      // Put back what the call did not overwrite.
      char* bytes = channels_[channel].bytes();
      std::size_t keep = text.size();
      std::memcpy(bytes + keep, saved_[channel] + keep, segments::kSegmentSize - keep);
    }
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
