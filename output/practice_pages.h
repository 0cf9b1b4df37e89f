// Practice, qualifying, warm-up and test-day pages: the monitor tower and the
// focus page.
#pragma once

#include <cstddef>

#include "host_api/host_records.h"

struct BroadcastState;

void composeMonitorPage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap);
void composeTestDayMonitorPage(BroadcastState& state, const HostScoring& scoring, char* page,
                               std::size_t cap);
void composeFocusPage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap);
void composeTestDayFocusPage(BroadcastState& state, const HostScoring& scoring, char* page,
                             std::size_t cap);
