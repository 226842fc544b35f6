// The machine as the game sees it: an EGA display with two pages and a text
// mode, a BIOS-like keyboard queue, a game-port joystick, the PC speaker's
// tone queue, the 18.2 Hz time of day, a repeatable random generator, the
// environment and sequential text files. Shared by every host; the host
// (host.h) only presents pages, pumps events, tells the time, sleeps and
// sounds tones. Every failure raises PlatformError with a DOS error number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "machine/host.h"
#include "os/error.h"
#include "os/files.h"
#include "os/system.h"

namespace zorax {

// ---------------------------------------------------------------------------
// Attaching a host. PlatformInit resets every service to its power-on state
// (text mode 0, empty keyboard queue, unseeded random generator, no open
// files, speaker silent) and makes `host` the machine for all calls below.
// Tests call it again for a fresh machine.
void PlatformInit(Host& host);
Host& CurrentHost();

// Whether drawing reaches the pages' pixels: on unless turned off (a
// playback that no one watches, sums or traces turns it off while it
// plays; PlatformInit leaves it as it is). Off, every drawing and text call still checks its
// arguments, fails as it would and moves the last point and the text cursor
// (the rules never read a pixel), and the host is called at the same steps
// with the same answers used; only the pixels stay as they were, and the
// text printed in the graphics modes is not kept for TextScreenUtf8 (text
// mode's is). For verifying recordings, where no one looks at a picture.
void SetPictureDrawing(bool on);
bool PictureDrawing();

// ---------------------------------------------------------------------------
// Display and text services.

// The 16 EGA colours, 0xRRGGBB, at the levels 0x00, 0x55, 0xAA, 0xFF.
extern const std::array<std::uint32_t, 16> kEgaPalette;

// mode 7 = 320 x 200, mode 9 = 640 x 350 (16 colours, pages 0 and 1), mode 0 =
// 80 x 25 text (pages 0 and 1 of character cells). Any other mode or page
// fails with 5. Clears both pages and shows the visible one. Drawing (points,
// lines, boxes, circles, PointColour) needs a graphics mode: in mode 0 it
// fails with 5. In mode 0 every change to the visible page is shown at once.
void SetScreen(int mode, int activePage, int visiblePage);
// Text grid: 40 x 25 in mode 7 (8 x 8 cells), 80 x 25 in mode 9 (8 x 14) and
// in mode 0; every row printable; cursor to row 1, column 1. Any other grid
// fails with 5.
void SetTextGrid(int columns, int rows);
// Copies a whole page; copying onto the visible page shows it (at most once
// per retrace, internal.h).
void CopyPage(int source, int destination);
// Active page to colour 0; text cursor to row 1, column 1.
void ClearScreen();
// Colour of printed text and of command strings (the pen draws in it until a
// string's "C" gives the pen another); a background only in mode 0 (the
// graphics modes print on colour 0 whatever it is). A colour outside 0..15
// fails with 5. Entering a mode sets 15 (graphics) or 7 on 0 (text), for the
// text and the pen.
void SetColour(int foreground, int background = -1);
// The foreground colour set last: the colour of printed text.
int ForegroundColour();
// The colour command strings draw in: the foreground of the last SetColour,
// or the colour a "C" set after it. SetPenColour is the "C" of the command
// language: it leaves printed text as it is. Outside 0..15 fails with 5.
int PenColour();
void SetPenColour(int colour);
// 1-based; column < 0 keeps the current column as CursorColumn reports it
// (column 1 after a completely filled row). Outside the grid fails with 5.
void Locate(int row, int column = -1);
// Where the next character goes (after a full row: column 1 of the next).
int CursorRow();
int CursorColumn();
// Prints code page 437 characters opaquely (foreground on colour 0, so blanks
// erase). An item that does not fit in the rest of the row starts on the next
// row unless the cursor is in column 1; a longer item wraps character by
// character. A line end moves to column 1 of the next row; on the last row it
// scrolls the text up one row. Filling the last row to its end does not
// scroll; the next character does. Codes 0..31 print as their symbols.
void PrintText(std::string_view text, bool lineEnd);
// A number printed as an item: NumberText(value) followed by one blank.
void PrintNumber(float value, bool lineEnd);
// The text form of a single-precision number: "-" or a blank, then at most
// 7 significant digits, no trailing zeros, no 0 before the point below 1;
// exponent form ("1.234568E+08", "1E-08") where more than 7 digits before
// the point or more than 7 places after it would be needed. An infinite or
// not-a-number value fails with 6 (overflow).
std::string NumberText(float value);

void PlotPoint(int x, int y, int colour);
void DrawLine(int x1, int y1, int x2, int y2, int colour);
void DrawBox(int x1, int y1, int x2, int y2, int colour);   // outline, inclusive
void FillBox(int x1, int y1, int x2, int y2, int colour);   // filled, inclusive
// A full circle, aspect 1: the same radius in x and y pixels. The centre may
// be fractional and the radius is rounded (both to the nearest, a half to the
// even neighbour); radius 0 is one point, a negative radius fails with 5.
void DrawCircle(double cx, double cy, double radius, int colour);
// An arc from `start` to `end` radians, counter-clockwise as seen, 0 pointing
// right (the point at angle a is (cx + r cos a, cy - r sin a)); start > end
// runs through angle 0; equal angles draw one point. Angles are taken modulo
// a full turn.
void DrawArc(double cx, double cy, double radius, int colour, double start, double end);
// The last point referenced: each drawing operation leaves it at its final
// point (the second corner of a line or box, the centre of a circle).
struct Point {
  int x = 0;
  int y = 0;
};
Point LastPoint();
void SetLastPoint(int x, int y);

// Reads a pixel of the active page (tests, screenshots); -1 off the screen.
int PointColour(int x, int y);

// What is on the visible page now: a picture of colour numbers (text mode is
// rendered with its 8 x 16 font, 640 x 400).
struct Picture {
  int width = 0;
  int height = 0;
  const std::uint8_t* pixels = nullptr;
};
Picture VisiblePicture();
// The text of the visible page, code page 437 written as UTF-8, each row a
// line ended by "\n" with trailing blanks removed, trailing empty rows
// dropped. In the graphics modes: the characters printed there since the
// last clear (drawing over them does not remove them).
std::string TextScreenUtf8();
// Code page 437 text as UTF-8.
std::string Cp437ToUtf8(std::string_view text);

// Display state (mode, metrics) for the drawing code of the game. In mode 0
// the size is that of its rendered picture, 640 x 400.
int ScreenMode();
int ScreenWidth();
int ScreenHeight();

// ---------------------------------------------------------------------------
// Keyboard.

// Takes one waiting keystroke: "" when none; one character for an ordinary
// key (Enter 13, Backspace 8, Esc 27, Ctrl+letter its control code); two for
// an extended key: NUL, then the scan-code character (Up "H", Down "P",
// Left "K", Right "M", Del "S", F1 ";"). Pumps the host's events first; a
// poll that finds nothing yields the processor briefly.
std::string PollKey();
// For hosts: adds a keystroke to the queue of 15; a full queue drops it.
void PushKeystroke(std::string_view keystroke);
// For hosts that know which key gave a keystroke: `key` names that key (the
// host's own number for it, never 0) and `repeat` marks the keyboard's own
// repeat of a key held down. The key counts as held from its keystroke until
// ReleaseKey. A repeat of a key set aside by SetAsideHeldKeys is no new
// input and is dropped, until the key is pressed afresh.
void PushKeystroke(std::string_view keystroke, int key, bool repeat);
// For those hosts: the key was let go. ReleaseAllKeys: the host no longer
// sees the keyboard (its window lost it), so no key counts as held.
void ReleaseKey(int key);
void ReleaseAllKeys();
// For the waits for release, at each look: sets aside the keys held now
// (they were pressed for what came before) and says whether any key is held.
// Always false where the host does not say which key gave a keystroke.
bool SetAsideHeldKeys();
// Extended keystroke from a scan code: NUL followed by the scan character.
std::string ExtendedKey(int scanCode);
inline constexpr std::size_t kKeyboardQueueSize = 15;

// ---------------------------------------------------------------------------
// Joystick (game port).

// axis 0 = X, 1 = Y of the first joystick; 0..255, about 128 at the centre,
// lower to the left and up. Without a joystick both read 0.
int JoystickAxis(int axis);
// button 0 = first (bottom), 1 = second (top); -1 while held, else 0.
int JoystickButtonDown(int button);
// For hosts: how many times the game has read this button and found it down
// (JoystickButtonDown gave -1) since the program started. A host that holds
// a short press down until the game has seen it watches this count move.
unsigned JoystickButtonReadsDown(int button);
// For hosts: the joystick as it is now. present = false reads as no joystick.
void SetJoystickState(bool present, int axis0, int axis1, bool button0, bool button1);
// What a host's pads read as the game port: axes 0..255 around 128.
struct PortState {
  bool present = false;
  int x = 0;
  int y = 0;
  bool bottom = false;
  bool top = false;
};
inline void SetJoystickState(const PortState& port) {
  SetJoystickState(port.present, port.x, port.y, port.bottom, port.top);
}

// ---------------------------------------------------------------------------
// Input tap, for recordings: while one is set it sees every keystroke a host
// pushes (PushKeystroke), every key it lets go (ReleaseKey, ReleaseAllKeys)
// and every game-port state it sets (SetJoystickState), in order, before
// they take effect. One at a time; nullptr removes it.
class InputTap {
 public:
  virtual ~InputTap() = default;
  // `key` 0 and `repeat` false where the host did not say which key it was.
  virtual void Keystroke(std::string_view keystroke, int key, bool repeat) = 0;
  // ReleaseKey(key); key 0 for ReleaseAllKeys.
  virtual void Release(int key) = 0;
  virtual void Port(const PortState& port) = 0;
};
void SetInputTap(InputTap* tap);

// ---------------------------------------------------------------------------
// Speaker.

inline constexpr double kTicksPerSecond = 18.2;
// frequency 0 = silence for the duration, 37..32767 a tone, anything else
// fails with 5. Duration in clock ticks (1/18.2 s), fractions allowed, at
// most 65535 (else 5); 0 stops any sound at once. Waits until the tone before it has finished, then starts
// its own and returns.
void PlayTone(double frequency, double ticks);

// ---------------------------------------------------------------------------
// Clock, random numbers, date, environment.

// Local time of day in seconds, in hundredths, advancing 18.2 times a second.
// A read that finds the same value as the read before yields the processor
// briefly (so busy waits on the clock do not burn a core).
float SecondsSinceMidnight();
// Waits `seconds` by polling SecondsSinceMidnight until start + seconds is
// reached; a wait that crosses midnight ends after about `seconds` all the
// same.
void WaitSeconds(double seconds);
// Next number in [0, 1), single precision; the same sequence on every run
// until SeedRandom reseeds it.
float RandomUnit();
void SeedRandom(double value);
// "MM-DD-YYYY" and "HH:MM:SS" (24-hour clock), local time.
std::string CurrentDate();
std::string CurrentTime();

}  // namespace zorax
