// The race page: progress, focus car, intervals, start lights, fastest lap,
// pit stop, lap comparison, winner, and captions or the lap chart.
#pragma once

#include <cstddef>

#include "host/host_records.h"

struct BroadcastState;

constexpr std::size_t kPageBufferSize = 2000;  // the page holds at most 1,999 characters
constexpr std::size_t kHeaderBufferSize = 1500;

void composeRacePage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap);
