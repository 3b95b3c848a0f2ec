// The comparison's finishing touches in the Japanese program: the same
// windows and arrow, the badge from that release's archive.
#include "test_sheet_capture.cpp"
