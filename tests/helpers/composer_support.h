// The composers called on their own, as the host's first update would call
// them: a view of the field made from nothing and memory of their own. The
// race field keeps its page memory across calls (see race_support.h).
#pragma once

#include <cstddef>
#include <memory>

#include "output/field_view_builder.h"
#include "output/practice_pages.h"
#include "state/broadcast_state.h"

namespace testing_support {

// The update's view of the field, made from nothing.
inline std::unique_ptr<velmora::FieldView> freshFieldView(const velmora::BroadcastState& state,
                                                         const HostScoring& scoring) {
  auto view = std::make_unique<velmora::FieldView>();
  velmora::clearFieldView(*view);
  velmora::buildFieldView(*view, state, scoring);
  return view;
}

using PracticeComposer = void (*)(const velmora::BroadcastState&, const HostScoring&, const velmora::FieldView&,
                                  velmora::PracticePageMemory&, char*, std::size_t);

template <PracticeComposer compose>
void composeAlone(velmora::BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap) {
  auto memory = std::make_unique<velmora::PracticePageMemory>();
  compose(state, scoring, *freshFieldView(state, scoring), *memory, page, cap);
}

inline void monitorPageAlone(velmora::BroadcastState& s, const HostScoring& scoring, char* page, std::size_t cap) {
  composeAlone<velmora::composeMonitorPage>(s, scoring, page, cap);
}
inline void testDayMonitorPageAlone(velmora::BroadcastState& s, const HostScoring& scoring, char* page,
                                    std::size_t cap) {
  composeAlone<velmora::composeTestDayMonitorPage>(s, scoring, page, cap);
}
inline void focusPageAlone(velmora::BroadcastState& s, const HostScoring& scoring, char* page, std::size_t cap) {
  composeAlone<velmora::composeFocusPage>(s, scoring, page, cap);
}
inline void testDayFocusPageAlone(velmora::BroadcastState& s, const HostScoring& scoring, char* page, std::size_t cap) {
  composeAlone<velmora::composeTestDayFocusPage>(s, scoring, page, cap);
}

}  // namespace testing_support
