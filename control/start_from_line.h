#pragma once
// "Run from this line": a job that stopped part way (an error, the emergency stop, a lost link,
// material that shifted) carries on from a chosen line instead of burning again what is done.
// The lines before it are not sent; a short preamble puts the controller into the state they had
// left it in, with the laser off until the head stands where the chosen line starts.
//
// What the preamble restores, by GRBL's modal groups, as the lines before the chosen one set them:
// units (G20, G21), plane (G17 to G19), coordinate system (G54 to G59), feed rate mode (G93,
// G94), coolant, which is a laser's air assist (M7, M8, M9), distance (G90, G91), the feed F, the
// power S, the motion mode (G0 to G3, G80) and the laser (M3, M4, M5); a program's end (M2, M30)
// resets them as the controller does. The head's place is followed through every move, absolute
// or G91, and through G92, whose offset the controller keeps.
//
// Everything else is left to the controller as it stands: tool, dwell, the offsets stored with
// G10, G28.1 and G30.1, tool length offsets, overrides. A line whose axis words are no plain move
// (G10, G28, G30, G53, G38.x, G43.1, a G code this program does not know) or that moves the head
// by itself ($H, $J=) makes those axes' place unknown until a later absolute move names them
// again: a start with X or Y unknown is refused rather than guessed, an unknown Z is not moved.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "base/line_list.h"
#include "control/status_report.h"

namespace lumacut {

struct JobFromLine {
  // The preamble, then the job's lines from the chosen one on; empty when there is nothing to run.
  LineList lines;
  std::size_t preamble = 0;
  // Not empty when the job cannot start there: why, for the machine log. Nothing to stream then.
  std::string refusal;
};

// The lines that run `job` from its line `first` (0-based). `laser_before`: '3' or '4' while the
// laser is switched on (M3, M4) before the job's first line, as "LaserON" leaves it for a job of
// the default form; nullopt while it is off. `first` 0 gives the job unchanged, `first` at or
// past the end nothing.
//
// The preamble: "M5", the modes the earlier lines set (the units always: "G21" when they named
// none), "G90", F and S, a rapid move to where line
// `first` starts (the end of the last move before it, in the job's coordinates and units, the
// axes the job has moved), "G91" when the job was relative, and last the laser as it was on
// ("M3 S.." or "M4 S.."), so that the beam comes on only at the start point. A motion mode G1, G2
// or G3 that the job's next moving line relies on goes in front of that line: the rapid move has
// left the controller in G0.
// With `cancel`, a follow that sees it true soon stops and gives nothing.
JobFromLine StartFromLine(const LineList& job, std::size_t first,
                          std::optional<char> laser_before = std::nullopt,
                          const std::atomic<bool>* cancel = nullptr);

// A controller answers a line once it is planned, not once it is burnt: GRBL's planner holds up to
// 15 moves (1.1) or 17 (0.9) that a feed hold and a reset, or an alarm, throw away unburnt.
inline constexpr std::size_t kPlannedMovesAtMost = 17;

// Where a job whose motion was cut short stopped: the first of its lines before `answered`
// (0-based, the first line not answered) that the head, standing at `head` (work coordinates in
// mm, as the controller reported it once stopped), had not finished. Only the last
// kPlannedMovesAtMost moves before `answered` are looked at: a head on one of them is on that
// line (at its end: the next line). A head on none of them (an arc, an unknown place) gives the
// oldest of them, which burns a few moves twice rather than leave one out. `answered` with no
// move before it is given back.
std::size_t FirstLineNotBurnt(const LineList& job, std::size_t answered, const AxisPosition& head);

}  // namespace lumacut
