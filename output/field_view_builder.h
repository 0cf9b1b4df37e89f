// Making the update's view of the field (the view itself is state).
#pragma once

#include <cstdint>

#include "host_api/host_records.h"
#include "state/field_view.h"

namespace velmora {

struct BroadcastState;

// Makes the view of this update from the state that ingestion left. Names
// made for an earlier update are kept where the name is the same.
// `knownRecords`, when given, names each car's entry in state.drivers as
// ingestion left it (-1 where not known, then searched by the car's names).
void buildFieldView(FieldView& view, const BroadcastState& state, const HostScoring& scoring,
                    const std::int32_t* knownRecords = nullptr);

}  // namespace velmora
