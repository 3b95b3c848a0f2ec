// The dialog-box and circle-window cases in the Japanese program.
#include "test_circle_window.cpp"
