// The composers called on their own, as the host's first update would call
// them: a view of the field made from nothing and memory of their own. The
// race field keeps its page memory across calls (see race_support.h).
#pragma once

#include <cstddef>
#include <memory>

#include "output/field_view.h"
#include "output/practice_pages.h"
#include "state/broadcast_state.h"

namespace testing_support {

// The update's view of the field, made from nothing.
inline std::unique_ptr<FieldView> freshFieldView(const BroadcastState& state, const HostScoring& scoring) {
  auto view = std::make_unique<FieldView>();
  clearFieldView(*view);
  buildFieldView(*view, state, scoring);
  return view;
}

using PracticeComposer = void (*)(const BroadcastState&, const HostScoring&, const FieldView&, PracticePageMemory&,
                                  char*, std::size_t);

template <PracticeComposer compose>
void composeAlone(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap) {
  auto memory = std::make_unique<PracticePageMemory>();
  compose(state, scoring, *freshFieldView(state, scoring), *memory, page, cap);
}

inline void monitorPageAlone(BroadcastState& s, const HostScoring& scoring, char* page, std::size_t cap) {
  composeAlone<composeMonitorPage>(s, scoring, page, cap);
}
inline void testDayMonitorPageAlone(BroadcastState& s, const HostScoring& scoring, char* page, std::size_t cap) {
  composeAlone<composeTestDayMonitorPage>(s, scoring, page, cap);
}
inline void focusPageAlone(BroadcastState& s, const HostScoring& scoring, char* page, std::size_t cap) {
  composeAlone<composeFocusPage>(s, scoring, page, cap);
}
inline void testDayFocusPageAlone(BroadcastState& s, const HostScoring& scoring, char* page, std::size_t cap) {
  composeAlone<composeTestDayFocusPage>(s, scoring, page, cap);
}

}  // namespace testing_support
