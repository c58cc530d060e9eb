// A door waiting for keys on a screen of its own, for the tests of what the sysop's keys do
// there (the chat, the shell): the screen is drawn, then GetKey is called again and again until
// the door ends (the sysop's F9, or a carrier loss); what was seen on the way is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/door_scenario.h"
#include "support/pager_fixtures.h"

namespace tbtest {

struct KeyWaitRun {
  ScreenCopy before;          // when the first GetKey began
  ScreenCopy atEnd;           // when the door ended, before the exit handler wrote anything
  uint8_t attrAtEnd = 0;      // the console's current attribute then
  std::size_t callerMark = 0; // where in the caller's bytes the first GetKey began
  std::string caller;         // what the caller received from there up to the end
  std::vector<uint8_t> keys;  // what GetKey returned, in order
};

// Runs the door's start-up, draw, then GetKey until the program ends.
KeyWaitRun RunKeyWait(DoorScenario& s, const std::function<void()>& draw);

// The bytes that repainting rows 1-23 of a saved screen sends: the characters row by row (row 23
// to column 78 only) and, with ANSI, a colour sequence wherever the attribute changes, starting
// from attribute 0.
std::string ReplayBytes(const ScreenCopy& screen, bool ansi);

// Door screens to wait on. Both put characters into the last two cells of row 23 directly (the
// door cannot write there through its window), which a repaint leaves blank.
// In colour, through ANSI: text in yellow on blue, light red and light green; it leaves cyan on
// black and the cursor at (20, 8).
void DrawColourScreen();
// Plain lines for a caller without ANSI; the cursor is left at (1, 5).
void DrawPlainScreen();

// Caller-side helpers: the cursor sequence for a position, a text repeated, a row of 80.
std::string Goto(int column, int row);
std::string Repeat(const std::string& s, int times);
std::string Padded(const std::string& text);

// Rows 1-23 of both copies hold the same characters and attributes, but for the last two cells
// of row 23, which must be blank after a repaint. Describes the first difference, or "".
std::string DoorRowsDiffer(const ScreenCopy& before, const ScreenCopy& after);

}  // namespace tbtest
