// Practice, qualifying, warm-up and test-day pages: the monitor tower and the
// focus page.
#pragma once

#include <cstddef>

#include "host_api/host_records.h"

struct BroadcastState;
struct FieldView;

// Each page made from the update's field view; the forms without one make
// their own view first.
void composeMonitorPageWithView(BroadcastState& state, const HostScoring& scoring, const FieldView& view, char* page,
                        std::size_t cap);
void composeTestDayMonitorPageWithView(BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                               char* page, std::size_t cap);
void composeFocusPageWithView(BroadcastState& state, const HostScoring& scoring, const FieldView& view, char* page,
                      std::size_t cap);
void composeTestDayFocusPageWithView(BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                             char* page, std::size_t cap);

void composeMonitorPage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap);
void composeTestDayMonitorPage(BroadcastState& state, const HostScoring& scoring, char* page,
                               std::size_t cap);
void composeFocusPage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap);
void composeTestDayFocusPage(BroadcastState& state, const HostScoring& scoring, char* page,
                             std::size_t cap);
