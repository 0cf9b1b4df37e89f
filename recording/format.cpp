/*
 * Turns the file's numeric codes into printable names, maps segment names to channel codes and
 * computes the CRC-32 that guards headers and packed blocks.
 */
#include "recording/format.h"

#include <zlib.h>

#include "wire/channels.h"

namespace recording {

const char* operationName(int operation) {
  switch (operation) {
    case kOpDestroyInstance: return "destructor";
    case kOpDestroy: return "destroy";
    case kOpStartup: return "start-up";
    case kOpShutdown: return "shut-down";
    case kOpEnterRealtime: return "enter real time";
    case kOpExitRealtime: return "exit real time";
    case kOpWantsTelemetry: return "wants telemetry";
    case kOpWantsGraphics: return "wants graphics";
    case kOpHasHardwareInputs: return "has hardware inputs";
    case kOpUpdateHardware: return "update hardware";
    case kOpEnableHardware: return "enable hardware";
    case kOpDisableHardware: return "disable hardware";
    case kOpCheckHardware: return "hardware-control query";
    case kOpWantsScoring: return "wants scoring";
    case kOpStartSession: return "start session";
    case kOpEndSession: return "end session";
    case kOpUpdateTelemetry: return "telemetry update";
    case kOpUpdateScoring: return "scoring update";
  }
  return "unknown operation";
}

const char* channelLabel(int channel) {
  // Tested before the range below, because the field code 4 lies above kOtherChannelCode (3) and
  // would come out as "other".
  if (channel == kFieldFeedChannelCode) return "field";
  if (channel < 0 || channel >= kOtherChannelCode) return "other";
  return velmora::wire::channelLabel(static_cast<velmora::wire::Channel>(channel));
}

std::uint8_t channelCode(std::string_view segmentName) {
  std::optional<velmora::wire::Channel> channel = velmora::wire::channelOfName(segmentName);
  if (channel == velmora::wire::Channel::kField) return kFieldFeedChannelCode;
  // An unknown name and a wire channel with index 3 or more both become code 3, so neither can
  // take the field feed's code 4.
  if (!channel || velmora::wire::indexOf(*channel) >= kOtherChannelCode) return kOtherChannelCode;
  return static_cast<std::uint8_t>(velmora::wire::indexOf(*channel));
}

std::uint32_t checksum(const std::uint8_t* data, std::size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes the length as a uInt, so larger data goes in pieces of at most 1 GiB with the
  // running CRC handed on: 2.5 GiB takes three rounds. Size 0 skips the loop and gives 0.
  while (size > 0) {
    uInt piece = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace recording
