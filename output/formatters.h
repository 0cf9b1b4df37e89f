// Field formatters shared by every page composer. Each field formatter writes
// its result into the caller's scratch buffer (from its first character,
// NUL-terminated, never past `cap`), so the buffer holds exactly the new field.
#pragma once

#include <cstddef>

#include "host/host_records.h"

// A time is absent when it is <= 0 or exactly 400000.
bool isAbsentTime(float t);

void formatLapTime(char* buf, std::size_t cap, float t);
void formatClock(char* buf, std::size_t cap, float t);
void formatTimeRemaining(char* buf, std::size_t cap, const HostScoring& scoring);
// Returns the leader's completed laps.
int formatRaceProgress(char* buf, std::size_t cap, const HostScoring& scoring);
void formatMilliseconds(char* buf, std::size_t cap, float t);
void formatSignedGap(char* buf, std::size_t cap, float a, float b);
void formatDifferenceMs(char* buf, std::size_t cap, float a, float b);
void formatTimeAgainst(char* buf, std::size_t cap, float a, float b);

// Short texts returned by value, so no formatter allocates.
struct ShortText {
  char text[24];
  const char* c_str() const { return text; }
};

const char* compareSign(float p, float q, int flag);
ShortText abbreviateName(const char* driverName);
ShortText driverCode(const char* driverName);
const char* finishStatusText(int status);
// Copies the record holding `place` into *out; false (out untouched) when none.
bool findVehicleByPlace(const HostScoring& scoring, int place, HostVehicleScoring* out);
