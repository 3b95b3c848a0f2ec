// The proplight pass in the Japanese program: the same cases on the
// Japanese task list, extra-figure routine and map number.
#include "test_proplight_pass.cpp"

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");
static_assert(zan::rel::kTaskListIwram == 0x3CE0 && zan::rel::kExtraFigureRoutine == 0x0805A77D &&
                  zan::rel::kMapNumberEwram == 0x2A700,
              "the Japanese task list, figure routine and map number");
