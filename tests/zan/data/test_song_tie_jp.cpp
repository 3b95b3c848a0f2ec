// The Japanese driver routine and song jump lie elsewhere.
#include "test_song_tie.cpp"
