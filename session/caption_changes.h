// What a race page's captions asked of the state, written into it once the
// page is made: the composers only read the state.
#pragma once

namespace velmora {

struct BroadcastState;
struct CaptionMemory;

// The caption page on air (0 once over), the table by best lap in its sorted
// order, and the speed trap's pending order of the driver list.
void applyCaptionChanges(BroadcastState& state, const CaptionMemory& memory);

}  // namespace velmora
