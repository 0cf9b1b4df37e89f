// Practice, qualifying, warm-up and test-day pages: the monitor tower and the
// focus page.
#pragma once

#include <cstddef>

#include "host_api/host_records.h"
#include "output/timing_tower.h"

namespace velmora {

struct BroadcastState;
struct FieldView;

// What the practice pages keep from update to update.
struct PracticePageMemory {
  QualifyingListMemory qualifyingList;
};

// Each page made from the update's field view; they read the state only.
void composeMonitorPage(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                        PracticePageMemory& memory, char* page, std::size_t cap);
void composeTestDayMonitorPage(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                               PracticePageMemory& memory, char* page, std::size_t cap);
void composeFocusPage(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                      PracticePageMemory& memory, char* page, std::size_t cap);
void composeTestDayFocusPage(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                             PracticePageMemory& memory, char* page, std::size_t cap);

}  // namespace velmora
