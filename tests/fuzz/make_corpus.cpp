// Writes the seed corpus of the host-call target: realistic race, qualifying
// and test-day sequences in the target's input encoding.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum Op : std::uint8_t {
  kStartup = 0, kStartSession = 1, kScoring = 2, kTelemetry = 5, kQuery = 7,
  kEnterRealtime = 8, kExitRealtime = 9, kEndSession = 10, kHardware = 11
};

class Encoder {
 public:
  void op(Op code) { byte(code); }
  void byte(std::uint8_t value) { bytes_.push_back(value); }
  void u32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<std::uint8_t>(value >> shift));
  }
  void time(float value) {
    byte(255);
    std::uint8_t raw[4];
    std::memcpy(raw, &value, 4);
    for (std::uint8_t b : raw) byte(b);
  }
  void tableName(std::uint8_t index) { byte(index); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct Car {
  int laps;
  float distance;
  float best;
  float lapTime;
};

// Name table indexes of the decoder: drivers 0..9, vehicles 10..12.
void scoringUpdate(Encoder& e, int sessionType, float sessionTime, int phase, std::vector<Car>& cars) {
  e.op(kScoring);
  e.tableName(0);
  e.byte(0);  // the test track
  e.byte(static_cast<std::uint8_t>(sessionType));
  e.time(sessionTime);
  e.time(sessionType == 7 ? 0.0f : 1800.0f);
  e.byte(0);
  e.byte(5);  // five laps
  e.byte(0);  // standard lap length
  e.byte(static_cast<std::uint8_t>(phase));
  e.byte(0);
  e.byte(sessionTime > 30 && sessionTime < 40 ? 1 : 0);
  e.byte(sessionTime < 10 ? static_cast<std::uint8_t>(sessionTime) % 6 : 5);
  e.byte(5);
  e.byte(static_cast<std::uint8_t>(cars.size()));
  for (std::size_t i = 0; i < cars.size(); ++i) {
    Car& car = cars[i];
    e.byte(0);                               // structured record
    e.tableName(static_cast<std::uint8_t>(i % 10));
    e.tableName(static_cast<std::uint8_t>(10 + i % 3));
    e.byte(0);                               // laps from the small range, place by index
    e.byte(static_cast<std::uint8_t>(car.laps % 8));
    float inLap = car.distance - static_cast<float>(car.laps) * 4000.0f;
    e.byte(inLap < 1300 ? 1 : inLap < 2600 ? 2 : 0);
    e.byte(car.laps >= 5 ? 1 : 0);
    e.time(inLap / 40.0f);
    e.time(car.best);
    e.time(car.laps > 0 ? car.lapTime : 0.0f);
    e.time(car.laps > 0 ? car.lapTime * 0.33f : 0.0f);
    e.time(car.laps > 0 ? car.lapTime * 0.68f : 0.0f);
    e.time(inLap > 1300 ? car.lapTime * 0.33f : 0.0f);
    e.time(inLap > 2600 ? car.lapTime * 0.68f : 0.0f);
    e.byte(i == 3 && car.laps >= 2 ? 1 : 0);  // one pit stop
    e.byte(i == 0 ? 0 : 1);                   // the first car is the player's
    e.byte(i == 3 && car.laps == 2 ? 0 : 1);
    e.time(i == 0 ? 0.0f : 0.8f * static_cast<float>(i));
    e.byte(0);
    e.time(sessionTime - inLap / 48.0f);
    e.time(48.0f);
  }
}

// The decoder's table of keys; a key outside it goes as a raw byte.
void key(Encoder& e, int virtualKey) {
  static const int kKeys[] = {'A', 'F', 'G', 'M', 'N', 'B', 'P', 'S', 'L', 'X', 96, 97, 98, 99, 100, 101,
                              102, 103, 104, 105, 38, 40, 106, 111, 163, 164};
  for (std::size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
    if (kKeys[i] == virtualKey) {
      e.byte(static_cast<std::uint8_t>(i));
      return;
    }
  }
  e.byte(255);
  e.byte(static_cast<std::uint8_t>(virtualKey));
}

void telemetryUpdate(Encoder& e, std::uint32_t tick, int virtualKey, bool down) {
  e.op(kTelemetry);
  e.byte(virtualKey < 0 ? 0 : 1);
  if (virtualKey >= 0) {
    key(e, virtualKey);
    e.byte(down ? 1 : 0);
  }
  e.byte(255);  // the tick as it stands
  e.u32(tick);
  std::uint8_t telemetry[296] = {};
  float speed = 60.0f, throttle = 0.85f, fuel = 61.4f, accel = 5.1f;
  std::memcpy(telemetry + 160, &speed, 4);
  std::memcpy(telemetry + 164, &accel, 4);
  std::memcpy(telemetry + 256, &throttle, 4);
  std::memcpy(telemetry + 276, &fuel, 4);
  for (std::uint8_t b : telemetry) e.byte(b);
}

std::vector<std::uint8_t> session(int sessionType, const std::vector<int>& keys, std::uint32_t tick) {
  Encoder e;
  e.byte(255);  // the first tick as it stands
  e.u32(tick);
  e.op(kStartup);
  e.op(kStartSession);
  e.op(kEnterRealtime);
  std::vector<Car> cars;
  for (int i = 0; i < 8; ++i) cars.push_back(Car{0, 4000.0f - 30.0f * static_cast<float>(i), 0, 0});
  std::size_t nextKey = 0;
  for (int step = 0; step < 14; ++step) {
    float sessionTime = 6.0f * static_cast<float>(step);
    for (std::size_t i = 0; i < cars.size(); ++i) {
      Car& car = cars[i];
      car.distance += 480.0f - 6.0f * static_cast<float>(i);
      int laps = static_cast<int>(car.distance / 4000.0f);
      if (laps > car.laps) {
        car.laps = laps;
        car.lapTime = 83.456f + 0.3f * static_cast<float>(i) + 0.1f * static_cast<float>(step % 3);
        if (car.best <= 0 || car.lapTime < car.best) car.best = car.lapTime;
      }
    }
    scoringUpdate(e, sessionType, sessionTime, step < 1 ? 4 : step > 12 ? 8 : 5, cars);
    tick += 1500;
    int pressed = nextKey < keys.size() && step % 2 == 1 ? keys[nextKey++] : -1;
    telemetryUpdate(e, tick, pressed, true);
    if (pressed >= 0) telemetryUpdate(e, tick + 100, pressed, false);
    e.op(kQuery);
    e.byte(static_cast<std::uint8_t>(step % 3));
  }
  e.op(kExitRealtime);
  e.op(kEndSession);
  return e.bytes();
}

void save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : ".";
  // Keys as the fuzz world's settings bind them: s standing, p pit, m monitor,
  // n monitor form, arrows, keypad / and *, numpad digits.
  const int S = 'S', P = 'P', M = 'M', N = 'N', G = 'G';
  save(folder + "/race", session(7, {S, P, 'L', 'F', 111, 106, 98, G}, 1000));
  // A race whose tick count wraps round while the start caption is on air.
  save(folder + "/race_wrap", session(7, {S, 97, 98, P}, 0xFFFFFFFFu - 20000u));
  save(folder + "/qualifying", session(5, {M, 40, 40, 38, N, M, 'X', 99}, 1000));
  save(folder + "/practice", session(2, {M, 40, N, 100, 'B'}, 1000));
  save(folder + "/test_day", session(0, {M, 40, M, G, 'A'}, 1000));
  return 0;
}
