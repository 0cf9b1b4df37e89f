#include "output/formatters.h"

bool isAbsentTime(float t) { return t <= 0.0f || t == 400000.0f; }
void formatLapTime(char* buf, std::size_t cap, float) { if (cap) buf[0] = '\0'; }
void formatClock(char* buf, std::size_t cap, float) { if (cap) buf[0] = '\0'; }
void formatTimeRemaining(char* buf, std::size_t cap, const HostScoring&) { if (cap) buf[0] = '\0'; }
int formatRaceProgress(char* buf, std::size_t cap, const HostScoring&) { if (cap) buf[0] = '\0'; return 0; }
void formatMilliseconds(char* buf, std::size_t cap, float) { if (cap) buf[0] = '\0'; }
void formatSignedGap(char* buf, std::size_t cap, float, float) { if (cap) buf[0] = '\0'; }
void formatDifferenceMs(char* buf, std::size_t cap, float, float) { if (cap) buf[0] = '\0'; }
void formatTimeAgainst(char* buf, std::size_t cap, float, float) { if (cap) buf[0] = '\0'; }
const char* compareSign(float, float, int) { return "+"; }
ShortText abbreviateName(const char*) { return ShortText{}; }
ShortText driverCode(const char*) { return ShortText{}; }
const char* finishStatusText(int) { return ""; }
bool findVehicleByPlace(const HostScoring&, int, HostVehicleScoring*) { return false; }
