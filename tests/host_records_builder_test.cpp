// The builder of host records the tests, the host stand-in and the
// benchmarks share: names cut to their fields, every other byte zero, and
// the scoring record pointed at its vehicles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_records_builder/scoring_update.h"

namespace {

using velmora::host_records_builder::attachVehicles;
using velmora::host_records_builder::copyName;
using velmora::host_records_builder::resetScoring;
using velmora::host_records_builder::resetVehicle;
using velmora::host_records_builder::ScoringUpdate;

TEST(HostRecordsBuilder, NamesAreCutToTheirFieldWithTheRestZero) {
  struct Case {
    std::string name;
    std::string kept;
  };
  const Case cases[] = {
      {"", ""},
      {"Mara", "Mara"},
      {std::string(7, 'a'), std::string(7, 'a')},  // fills the field but its last byte
      {std::string(8, 'b'), std::string(7, 'b')},
      {std::string(40, 'c'), std::string(7, 'c')},
      {std::string("Ab\0cd", 5), std::string("Ab\0cd", 5)},  // bytes as they come, a zero byte too
  };
  for (const Case& c : cases) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    copyName(field, c.name);
    EXPECT_EQ(std::string(field, c.kept.size()), c.kept) << c.name;
    for (std::size_t i = c.kept.size(); i < sizeof field; ++i) EXPECT_EQ(field[i], '\0') << c.name << " at " << i;
  }
  char untouched = 'x';
  copyName(&untouched, 0, "name");  // a field of no size stays as it is
  EXPECT_EQ(untouched, 'x');
}

// What the recorder and the replay copy is the whole record, so a record
// built over old bytes must hold nothing of them.
TEST(HostRecordsBuilder, ResetRecordsHoldOnlyWhatIsSet) {
  HostVehicleScoring car;
  std::memset(&car, 0xAB, sizeof car);
  resetVehicle(car, "Lena Marsh", "Falcon R #22", 300);  // the place as the host's byte holds it
  HostVehicleScoring expected;
  std::memset(&expected, 0, sizeof expected);
  std::memcpy(expected.driverName, "Lena Marsh", 10);
  std::memcpy(expected.vehicleName, "Falcon R #22", 12);
  expected.place = static_cast<std::uint8_t>(300);
  expected.sector = 1;
  EXPECT_EQ(std::memcmp(&car, &expected, sizeof car), 0);

  HostScoring scoring;
  std::memset(&scoring, 0xAB, sizeof scoring);
  resetScoring(scoring, "Velmora Park", kSessionQualifying);
  EXPECT_STREQ(scoring.trackName, "Velmora Park");
  EXPECT_EQ(scoring.sessionType, kSessionQualifying);
  EXPECT_EQ(scoring.vehicleCount, 0);
  EXPECT_EQ(scoring.vehicles, nullptr);
  EXPECT_EQ(scoring.gamePhase, kPhaseBeforeSession);
  for (std::uint8_t byte : scoring.reserved212) ASSERT_EQ(byte, 0);
}

TEST(HostRecordsBuilder, TheRecordPointsAtItsCarsAfterEveryAdd) {
  ScoringUpdate update;
  EXPECT_STREQ(update.scoring.trackName, "Test Ring");
  EXPECT_EQ(update.scoring.sessionType, kSessionRace);
  EXPECT_EQ(update.record().vehicleCount, 0);
  EXPECT_EQ(update.record().vehicles, nullptr);  // an empty field, as the host sends it

  for (int i = 0; i < 40; ++i) update.addCar("Driver " + std::to_string(i), "Car", i + 1).lapsCompleted = 3;
  const HostScoring& record = update.record();
  ASSERT_EQ(record.vehicleCount, 40);
  ASSERT_EQ(record.vehicles, update.cars.data());  // where the cars are now, after the array grew
  EXPECT_STREQ(record.vehicles[39].driverName, "Driver 39");
  EXPECT_EQ(record.vehicles[39].place, 40);
  EXPECT_EQ(record.vehicles[39].lapsCompleted, 3);

  HostScoring scoring = update.scoring;
  attachVehicles(scoring, update.cars.data(), 0);
  EXPECT_EQ(scoring.vehicles, nullptr);
  EXPECT_EQ(scoring.vehicleCount, 0);
}

}  // namespace
