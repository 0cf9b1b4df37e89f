// The caption titles of the score page's "|CX;" block: the plug-in writes
// them, display programs and the page parser match them byte for byte
// (spelling and trailing blank included).
#pragma once

namespace velmora::wire {

inline constexpr const char* kTitlePitStop = "Pit Stop";
inline constexpr const char* kTitleQualifying = "Qualifying Time";
inline constexpr const char* kTitleLastLap = "Last Time";
inline constexpr const char* kTitleFastest = "Fast Time Stading";
inline constexpr const char* kTitleSpeedFinishLine = "Apex Speed At Finish Line ";
inline constexpr const char* kTitleSpeedSector1 = "Apex Speed At Sector 1";
inline constexpr const char* kTitleSpeedSector2 = "Apex Speed At Sector 2";

}  // namespace velmora::wire
