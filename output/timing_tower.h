// Timing blocks of the practice and qualifying pages, the driver-record
// lookup they start from, and the small helpers the monitor and focus pages
// share. Every block appends to a page through a bounded appender.
#pragma once

#include <cstddef>

#include "host_api/host_records.h"
#include "state/broadcast_state.h"
#include "state/field_queries.h"
#include "support/text.h"

struct FieldView;

// ---- timing blocks ----

// The live split block of a "TL" tower row (7 fields).
void appendRowSplits(text::Appender& out, const BroadcastState& state, const TrackRecordEntry& e,
                     const HostScoring& scoring);
void appendRowSplits(text::Appender& out, const BroadcastState& state, const TrackRecordEntry& e,
                     const HostScoring& scoring, const FieldView& view);
// The focus car's timing block against the car in place 1 (11 fields).
void appendFocusTiming(text::Appender& out, const BroadcastState& state, const TrackRecordEntry& e,
                       const HostScoring& scoring);
void appendFocusTiming(text::Appender& out, const BroadcastState& state, const TrackRecordEntry& e,
                       const HostScoring& scoring, const FieldView& view);
// The same block on test day, against the track record or the car itself.
void appendTestDayFocusTiming(text::Appender& out, const BroadcastState& state, const TrackRecordEntry& e,
                              const HostScoring& scoring);

// ---- page helpers ----

// "TL" when monitorSubMode is not 0, else "TB".
const char* monitorPageKind(const BroadcastState& state);
// 1 when the car at `index` is not in the pits; 0 in the pits or for an index
// that names no car of this update.
int isOnTrack(const HostScoring& scoring, int index);
// The focus page's flag: "I", "S" or "Y" (no separator of their own) or "K;".
const char* sectorFlagText(const HostScoring& scoring, int sector);
// 1 while a best lap set on the lap completed last is in its first 6 seconds.
int isFreshBest(const TrackRecordEntry& record);
// Appends the "CQ" record of every car in place order, cut at a row boundary
// when the page is full. `scratch` holds one row at a time.
void appendQualifyingList(text::Appender& page, char* scratch, std::size_t scratchCap,
                          const BroadcastState& state, const HostScoring& scoring);
// The composers' forms: they read the update's field view instead of searching.
void appendQualifyingList(text::Appender& page, char* scratch, std::size_t scratchCap,
                          const BroadcastState& state, const HostScoring& scoring, const FieldView& view);
