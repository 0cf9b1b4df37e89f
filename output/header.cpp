/*
 * Builds the debug line field by field in a local 4096-byte buffer and copies it out cut to the
 * caller's size, or, when the fields overflow that buffer, formats the whole text again straight
 * into the caller's, so a change to a field, its order or its precision must be made in both
 * paths.
 */
#include "output/header.h"

#include "output/formatters.h"
#include "state/broadcast_state.h"
#include "text/text.h"

namespace velmora {

void composeHeader(const BroadcastState& state, char* header, std::size_t cap) {
  const DriverEntry& record = state.trackRecord;
  char line[4096];
  line[0] = '\0';
  text::Appender out(line, sizeof line);
  out.appendChar(';');
  out.append(state.styleName.c_str());
  out.appendChar(';');
  out.append(state.styleModName.c_str());
  out.appendChar(';');
  // The name may fill its array with no terminator, so the read stops at the array's size.
  out.append(record.driverName, text::boundedLength(record.driverName, sizeof record.driverName));
  out.appendChar(';');
  out.append(state.recordFilePath.c_str());
  out.appendChar(';');
  out.appendInt(state.recordLoadCount);
  out.appendChar(';');
  // Rounds exact halves as the "%.3f" below does: 0.0625 gives 0.062, where fixedText would give
  // 0.063.
  out.append(printfFixedText(static_cast<double>(record.bestLap), 3).c_str());
  out.appendChar(';');
  out.append(printfFixedText(static_cast<double>(state.recordBestTime), 3).c_str());
  out.append(",MANT=");
  out.appendInt(state.driversKept ? 1 : 0);
  if (!out.full()) {
    text::copy(header, cap, line);  // cut at the header's size, as a formatted write would be
    return;
  }
  // Texts longer than the line: printf cuts them exactly.
  text::format(header, cap, ";%s;%s;%.*s;%s;%d;%.3f;%.3f,MANT=%d", state.styleName.c_str(),
               state.styleModName.c_str(),
               static_cast<int>(text::boundedLength(record.driverName, sizeof record.driverName)),
               record.driverName, state.recordFilePath.c_str(), static_cast<int>(state.recordLoadCount),
               static_cast<double>(record.bestLap), static_cast<double>(state.recordBestTime),
               state.driversKept ? 1 : 0);
}

}  // namespace velmora
