// The menu's own symbols for characters the game's font lacks.
#include "zan/menu/art.h"

namespace zan {

// Row k of an entry is drawn at y + k; rows left null are empty.
const GlyphSymbol kGlyphSymbols[17] = {
    {'#', 6, {nullptr, nullptr, nullptr, nullptr, nullptr, ".#.#.", ".#.#.", "#####", ".#.#.", ".#.#.", "#####", ".#.#.",
              ".#.#."}},
    {'$', 6, {nullptr, nullptr, nullptr, "..#..", ".####", "#.#..", "#.#..", "#.#..", ".###.", "..#.#", "..#.#", "..#.#",
              "####.", "..#.."}},
    {';', 3, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ".#", nullptr, nullptr, nullptr, nullptr, ".#", ".#",
              "#."}},
    {'@', 6, {nullptr, nullptr, nullptr, nullptr, nullptr, ".###.", "#...#", "#.###", "#.#.#", "#.#.#", "#.##.", "#....",
              ".####"}},
    {'\\', 6, {nullptr, nullptr, nullptr, "#....", "#....", ".#...", ".#...", "..#..", "..#..", "..#..", "...#.", "...#.",
               "....#", "....#"}},
    {'^', 6, {nullptr, nullptr, nullptr, nullptr, "..#..", ".#.#.", "#...#"}},
    {'`', 3, {nullptr, nullptr, nullptr, "#.", ".#"}},
    {'{', 5, {nullptr, nullptr, "..##", ".#..", ".#..", ".#..", ".#..", ".#..", "#...", ".#..", ".#..", ".#..", ".#..",
              ".#..", "..##"}},
    {'|', 3, {nullptr, nullptr, ".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#"}},
    {'}', 5, {nullptr, nullptr, "##..", "..#.", "..#.", "..#.", "..#.", "..#.", "...#", "..#.", "..#.", "..#.", "..#.",
              "..#.", "##.."}},
    {'~', 6, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ".##.#", "#.##."}},
    {'>', 6, {nullptr, nullptr, nullptr, nullptr, nullptr, "#....", ".#...", "..#..", "...#.", "..#..", ".#...", "#...."}},
    {'<', 6, {nullptr, nullptr, nullptr, nullptr, nullptr, "...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}},
    {'&', 7, {nullptr, nullptr, nullptr, nullptr, ".##...", "#..#..", "#..#..", ".##...", "#.#.#.", "#..#..", "#..#..",
              ".##.#."}},
    {'\'', 3, {nullptr, nullptr, nullptr, ".#", ".#", "#."}},
    {'*', 6, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "#.#.#", ".###.", "#####", ".###.", "#.#.#"}},
    {'"', 5, {nullptr, nullptr, nullptr, "#.#.", "#.#.", "#.#."}},
};

}  // namespace zan
