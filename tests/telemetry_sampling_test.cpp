// Fuel use per lap and laps of fuel left, sampled from the player's telemetry
// while the player drives; the player's sector and pit flag come from the
// scoring updates in between.
#include <gtest/gtest.h>

#include "host/plugin.h"
#include "state/broadcast_state.h"
#include "state/telemetry_sampling.h"
#include "helpers/session_support.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::VelmoraPlugin;
using velmora::kSlotCount;
using velmora::refreshFuelLapsLeft;
using velmora::sampleTelemetry;

namespace {

using session_support::Session;

constexpr float kTolerance = 1e-4f;

class FuelSampling : public ::testing::Test {
 protected:
  void SetUp() override {
    session.start();
    plugin.enterRealtime();
  }
  // The channels of a state are released only by shut-down.
  void TearDown() override { plugin.shutdown(); }

  // A scoring update that puts the player's car in a sector, in or out of the pits.
  void scoring(int sector, int inPits = 0) {
    HostVehicleScoring& player = session.car(0);
    player.sector = static_cast<std::int8_t>(sector);
    player.inPits = static_cast<std::uint8_t>(inPits);
    session.update.scoring.sessionTime += 1.0f;
    plugin.updateScoring(&session.update.record());
  }
  void telemetry(int lap, float fuel) {
    HostTelemetry record = testing_support::makeTelemetry();
    record.lapNumber = lap;
    record.fuel = fuel;
    plugin.updateTelemetry(&record);
  }
  // One lap reaching sector 2 with this much fuel on board.
  void lap(int number, float fuel, int inPits = 0) {
    scoring(1, inPits);
    telemetry(number, fuel + 0.5f);
    scoring(2, inPits);
    telemetry(number, fuel);
  }

  Session session{2, 0};
  BroadcastState& state = *session.state;
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin{state, pluginIo};
};

TEST_F(FuelSampling, ThreeMeasuredLapsGiveARunningAverage) {
  struct Step {
    float fuel;
    float perLap;
  } steps[] = {{50.0f, 0.0f}, {48.0f, 2.0f}, {45.6f, 2.2f}, {43.4f, 2.2f}};
  int number = 1;
  for (const Step& step : steps) {
    lap(number, step.fuel);
    EXPECT_NEAR(state.fuelPerLap, step.perLap, kTolerance) << "lap " << number;
    EXPECT_EQ(state.fuelSampleLap, number);
    EXPECT_EQ(state.fuelAtSampleLap, step.fuel);
    ++number;
  }
  EXPECT_NEAR(state.fuelLapsLeft, 43.4f / 2.2f, kTolerance);
  // Between samples the estimate follows the gauge.
  telemetry(4, 22.0f);
  EXPECT_NEAR(state.fuelLapsLeft, 10.0f, kTolerance);
  EXPECT_NEAR(state.fuelPerLap, 2.2f, kTolerance);
}

TEST_F(FuelSampling, ALapIsSampledOnceAndOnlyInTheSecondSector) {
  lap(1, 50.0f);
  scoring(1);
  telemetry(2, 48.0f);
  EXPECT_EQ(state.fuelSampleLap, 1) << "sector 1: not yet";
  scoring(0);
  telemetry(2, 48.0f);
  EXPECT_EQ(state.fuelSampleLap, 1) << "last sector: not either";
  scoring(2);
  telemetry(2, 48.0f);
  EXPECT_NEAR(state.fuelPerLap, 2.0f, kTolerance);
  telemetry(2, 47.0f);
  EXPECT_NEAR(state.fuelPerLap, 2.0f, kTolerance) << "the lap was sampled already";
  EXPECT_EQ(state.fuelAtSampleLap, 48.0f);
  EXPECT_NEAR(state.fuelLapsLeft, 47.0f / 2.0f, kTolerance);
}

TEST_F(FuelSampling, TheLapOfAPitVisitOnlyMovesTheReference) {
  lap(1, 50.0f);
  lap(2, 48.0f);
  lap(3, 46.5f, 1);  // drives through the pits on lap 3
  EXPECT_EQ(state.fuelPitLap, 3);
  EXPECT_NEAR(state.fuelPerLap, 2.0f, kTolerance) << "not measured";
  EXPECT_EQ(state.fuelAtSampleLap, 46.5f);
  lap(4, 44.5f);
  EXPECT_NEAR(state.fuelPerLap, 2.0f, kTolerance) << "the next full lap is measured";
  lap(5, 41.5f);
  EXPECT_NEAR(state.fuelPerLap, 2.5f, kTolerance);
}

TEST_F(FuelSampling, RefuellingMovesTheReferenceAndKeepsTheEstimate) {
  lap(1, 20.0f);
  lap(2, 18.0f);
  scoring(1);
  telemetry(3, 60.0f);  // fuel added (and no pit flag seen)
  scoring(2);
  telemetry(3, 60.0f);
  EXPECT_NEAR(state.fuelPerLap, 2.0f, kTolerance);
  EXPECT_EQ(state.fuelAtSampleLap, 60.0f);
  EXPECT_NEAR(state.fuelLapsLeft, 30.0f, kTolerance);
  lap(4, 57.0f);
  EXPECT_NEAR(state.fuelPerLap, 2.5f, kTolerance);
}

TEST_F(FuelSampling, AnUnchangedLevelIsMeasuredAsZeroAndHalvesTheEstimate) {
  lap(1, 50.0f);
  lap(2, 48.0f);
  lap(3, 48.0f);
  EXPECT_NEAR(state.fuelPerLap, 1.0f, kTolerance);
}

TEST_F(FuelSampling, EnteringTheCarAgainStartsANewEstimateFromTheOldReference) {
  lap(1, 50.0f);
  lap(2, 48.0f);
  ASSERT_GT(state.fuelLapsLeft, 0.0f);
  plugin.exitRealtime();
  lap(3, 40.0f);  // not driving: nothing is sampled
  EXPECT_EQ(state.fuelSampleLap, 2);
  plugin.enterRealtime();
  EXPECT_EQ(state.fuelPerLap, 0.0f);
  EXPECT_EQ(state.fuelLapsLeft, 0.0f);
  scoring(1);
  telemetry(3, 47.0f);  // no estimate: the gauge alone changes nothing
  EXPECT_EQ(state.fuelLapsLeft, 0.0f);
  lap(4, 45.0f);
  EXPECT_NEAR(state.fuelPerLap, 3.0f, kTolerance) << "measured against the last reference, 48";
}

TEST(FuelSamplingGuards, APlayerSlotOutsideTheTableSamplesNothing) {
  auto state = session_support::newState();
  HostTelemetry record = testing_support::makeTelemetry();
  record.lapNumber = 5;
  record.fuel = 30.0f;
  for (int slot : {-1, kSlotCount, 1000}) {
    state->playerSlot = slot;
    state->fuelPerLap = 1.5f;
    EXPECT_EQ(sampleTelemetry(*state, record), 1.5f);
    EXPECT_EQ(state->fuelSampleLap, 0);
    EXPECT_EQ(state->fuelPitLap, 0);
  }
}

TEST(FuelSamplingGuards, NoEstimateLeavesLapsLeftAsItWas) {
  auto state = session_support::newState();
  HostTelemetry record = testing_support::makeTelemetry();
  record.fuel = 30.0f;
  state->fuelLapsLeft = 7.0f;
  for (float perLap : {0.0f, -1.0f}) {
    state->fuelPerLap = perLap;
    refreshFuelLapsLeft(*state, record);
    EXPECT_EQ(state->fuelLapsLeft, 7.0f);
  }
  state->fuelPerLap = 3.0f;
  refreshFuelLapsLeft(*state, record);
  EXPECT_EQ(state->fuelLapsLeft, 10.0f);
}

}  // namespace
