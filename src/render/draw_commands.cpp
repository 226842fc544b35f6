// The turtle-graphics command language: a pen that moves by relative steps
// rotated by the turn angle, drawing lines as it goes.
#include "render/draw_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "machine/game_math.h"
#include "machine/platform.h"

namespace zorax {

namespace {

// The pen lives as long as the display mode it was made for.
struct Pen {
  int mode = -1;
  int x = 0, y = 0;
  int fracX = 128, fracY = 128;  // 1/256 pixel
  bool angleSet = false;
  float c = 1, s1 = 0, s2 = 0;
  bool blank = false;     // "B": the next move does not draw
  bool noUpdate = false;  // "N": the next move does not move the pen
};

Pen g_pen;

// Pixels on the screen are far inside this range; keeping the pen in it
// means no string, however long, can run the arithmetic past its limits.
constexpr int kPenLimit = 32767;
int ClampPen(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, -kPenLimit - 1, kPenLimit));
}

[[noreturn]] void Malformed(const char* why) { throw PlatformError(kIllegalFunctionCall, why); }

// Aspect factor of the mode, held as a multiple of 1/256, so that rotated
// shapes keep their proportions on the non-square pixels.
float AspectFactor(int mode) { return mode == 9 ? 187.0f / 256.0f : 213.0f / 256.0f; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The next non-blank character without taking it; 0 at the end.
  char Peek() {
    SkipBlanks();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  char Take() {
    char ch = Peek();
    if (ch != '\0') ++pos_;
    return ch;
  }
  bool AtEnd() { return Peek() == '\0'; }

  // A run of signs, each "-" negating what follows, then at most four digits
  // (five when the number ends the string). Blanks may stand anywhere.
  int Number() {
    bool negative = false;
    for (char ch = Peek(); ch == '+' || ch == '-'; ch = Peek()) {
      if (ch == '-') negative = !negative;
      ++pos_;
    }
    int digits = 0;
    int value = 0;
    for (char ch = Peek(); ch >= '0' && ch <= '9'; ch = Peek()) {
      ++pos_;
      if (++digits > 5) Malformed("number too long");
      value = value * 10 + (ch - '0');
    }
    if (digits == 0) Malformed("number expected");
    if (digits == 5 && !AtEnd()) Malformed("number too long");
    return negative ? -value : value;
  }

  // A move's length: 1 when a letter or the end of the string follows.
  int OptionalNumber() {
    char ch = Peek();
    if (ch == '\0' || IsLetter(ch)) return 1;
    return Number();
  }

  static bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

void SetTurnAngle(int degrees) {
  if (degrees < -360 || degrees > 360) Malformed("turn angle out of range");
  if (degrees < 0) degrees += 360;
  float theta = static_cast<float>(degrees) * 0.0174532924f;
  float a = AspectFactor(g_pen.mode);
  float sine = Sin(theta);
  g_pen.c = Cos(theta);
  g_pen.s1 = -sine * a;
  g_pen.s2 = sine / a;
  g_pen.angleSet = true;
}

// Draws (unless blank) and moves (unless "N") to a new whole-pixel point with
// new fractions; both prefixes are used up.
void FinishMove(int newX, int newY, int newFracX, int newFracY) {
  // The colour is the display's: SetColour's foreground, or a "C" since.
  if (!g_pen.blank) DrawLine(g_pen.x, g_pen.y, newX, newY, PenColour());
  if (!g_pen.noUpdate) {
    g_pen.x = newX;
    g_pen.y = newY;
    g_pen.fracX = newFracX;
    g_pen.fracY = newFracY;
  }
  g_pen.blank = false;
  g_pen.noUpdate = false;
}

// One coordinate of a relative step: `step` in 1/256 pixel added to the
// whole position and its fraction.
void Advance(int whole, int frac, std::int64_t step, int& newWhole, int& newFrac) {
  std::int64_t wholeStep = step >> 8;  // rounds towards minus infinity
  std::int64_t sum = frac + (step & 255);
  if (sum >= 256) {
    sum -= 256;
    ++wholeStep;
  }
  newWhole = ClampPen(whole + wholeStep);
  newFrac = static_cast<int>(sum);
}

void RelativeMove(int dx, int dy) {
  std::int64_t stepX = static_cast<std::int64_t>(dx) * 256;
  std::int64_t stepY = static_cast<std::int64_t>(dy) * 256;
  if (g_pen.angleSet) {
    float fx = static_cast<float>(dx);
    float fy = static_cast<float>(dy);
    float rx = fx * g_pen.c + fy * g_pen.s2;
    float ry = fy * g_pen.c + fx * g_pen.s1;
    stepX = static_cast<std::int64_t>(std::nearbyint(rx * 256.0f));
    stepY = static_cast<std::int64_t>(std::nearbyint(ry * 256.0f));
  }
  int newX = 0, newY = 0, newFracX = 0, newFracY = 0;
  Advance(g_pen.x, g_pen.fracX, stepX, newX, newFracX);
  Advance(g_pen.y, g_pen.fracY, stepY, newY, newFracY);
  FinishMove(newX, newY, newFracX, newFracY);
}

}  // namespace

void ResetPen() {
  g_pen = Pen{};
  g_pen.mode = ScreenMode();
}

void DrawCommands(std::string_view commands) {
  int mode = ScreenMode();
  // Only the two graphics modes have a pen.
  if (mode != 7 && mode != 9) Malformed("no graphics mode");
  if (mode != g_pen.mode) ResetPen();

  // The string starts from the last point referenced. When other drawing has
  // moved it, the pen sits in the middle of that pixel, as after an absolute
  // move.
  Point last = LastPoint();
  if (last.x != g_pen.x || last.y != g_pen.y) {
    g_pen.x = ClampPen(last.x);
    g_pen.y = ClampPen(last.y);
    g_pen.fracX = 128;
    g_pen.fracY = 128;
  }

  Reader in(commands);
  while (!in.AtEnd()) {
    char command = in.Take();
    if (command >= 'a' && command <= 'z') command = static_cast<char>(command - 'a' + 'A');
    switch (command) {
      case 'U': {
        int n = in.OptionalNumber();
        RelativeMove(0, -n);
        break;
      }
      case 'D': {
        int n = in.OptionalNumber();
        RelativeMove(0, n);
        break;
      }
      case 'L': {
        int n = in.OptionalNumber();
        RelativeMove(-n, 0);
        break;
      }
      case 'R': {
        int n = in.OptionalNumber();
        RelativeMove(n, 0);
        break;
      }
      case 'E': {
        int n = in.OptionalNumber();
        RelativeMove(n, -n);
        break;
      }
      case 'F': {
        int n = in.OptionalNumber();
        RelativeMove(n, n);
        break;
      }
      case 'G': {
        int n = in.OptionalNumber();
        RelativeMove(-n, n);
        break;
      }
      case 'H': {
        int n = in.OptionalNumber();
        RelativeMove(-n, -n);
        break;
      }
      case 'M': {
        char first = in.Peek();
        bool relative = first == '+' || first == '-';
        int x = in.Number();
        if (in.Take() != ',') Malformed("comma expected");
        int y = in.Number();
        if (relative) {
          RelativeMove(x, y);
        } else {
          FinishMove(ClampPen(x), ClampPen(y), 128, 128);
        }
        break;
      }
      case 'B':
        g_pen.blank = true;
        break;
      case 'N':
        g_pen.noUpdate = true;
        break;
      case 'C': {
        int colour = in.Number();
        if (colour < 0 || colour > 15) Malformed("no such colour");
        SetPenColour(colour);
        break;
      }
      case 'T': {
        char next = in.Take();
        if (next != 'A' && next != 'a') Malformed("unknown command");
        SetTurnAngle(in.Number());
        break;
      }
      default:
        Malformed("unknown command");
    }
  }
  SetLastPoint(g_pen.x, g_pen.y);
}

}  // namespace zorax
