#include "state/telemetry_sampling.h"

#include "state/broadcast_state.h"

namespace velmora {

float sampleTelemetry(BroadcastState& state, const HostTelemetry& telemetry) {
  // Without a known player's slot there is nothing to sample against.
  if (!isValidSlot(state.playerSlot)) return state.fuelPerLap;
  const VehicleSlot& player = state.slots[state.playerSlot];
  const std::int32_t lap = telemetry.lapNumber;
  const float fuel = telemetry.fuel;

  if (player.prevInPits == 1) state.fuelPitLap = lap;
  if (static_cast<std::int32_t>(state.fuelSampleLap) == lap) return state.fuelPerLap;
  // Sampled once per lap in the second sector, so samples are a full lap apart.
  if (player.sector != 2) return state.fuelPerLap;

  // Fuel added, or a pit visit on this lap: only the reference moves.
  if (!(fuel > state.fuelAtSampleLap) && state.fuelPitLap != lap) {
    float used = state.fuelAtSampleLap - fuel;
    if (state.fuelPerLap > 0) used = (used + state.fuelPerLap) * 0.5f;
    state.fuelPerLap = used;
  }
  if (state.fuelPerLap > 0) state.fuelLapsLeft = fuel / state.fuelPerLap;

  state.fuelSampleLap = static_cast<std::int16_t>(lap);
  state.fuelAtSampleLap = fuel;
  return state.fuelPerLap;
}

void refreshFuelLapsLeft(BroadcastState& state, const HostTelemetry& telemetry) {
  if (state.fuelPerLap > 0) state.fuelLapsLeft = telemetry.fuel / state.fuelPerLap;
}

}  // namespace velmora
