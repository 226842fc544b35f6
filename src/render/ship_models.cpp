// The twelve ship models as programs of command strings, their engine
// flames, the wobbling dish and the blinking lamp, and the spinning preview.
#include "render/ship_models.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "machine/game_math.h"
#include "machine/platform.h"
#include "render/draw_commands.h"

namespace zorax {

namespace {

enum class StepKind {
  kCommands,     // one command string
  kFlame,        // an engine flame at the pen
  kCentreFlame,  // the Lander's shorter centre flame
  kDish,         // the Satellite's dish
  kLamp,         // the TARDIS lamp colour
};

struct Step {
  StepKind kind;
  std::string_view commands = {};
};

constexpr Step S(std::string_view commands) { return {StepKind::kCommands, commands}; }
constexpr Step kFlame{StepKind::kFlame};

// At turn angle 0 every model faces up and its flames point down; every
// string continues from where the one before left the pen.
constexpr Step kModel0[] = {
    S("BU24  M+8,+4  M+4,+8  D32  M-4,+4  M-16,+0  M-4,-4  U32  M+4,-8  M+8,-4"),
    S("BM-4,+8  G4  D4  R16  U4  H4  L8"),
    S("BM-16,+4  F4  D20  L8  U20  E4"),
    S("BR40  F4  D20  L8  U20  E4"),
    S("BM-36,+12  R4  BD4  L4  BR28  R4  BU4  L4"),
    S("BM+8,+13"),
    kFlame,
    S("BL40"),
    kFlame,
};

constexpr Step kModel1[] = {
    S("BU32  M+4,+4  M+4,+8  D36  L16  U36  M+4,-8  M+4,-4"),
    S("BD8  M+4,+8  D4  M-4,+4  M-4,-4  U4  M+4,-8"),
    S("BM-8,+32  M-16,+8  L8  U24  M+4,-8  M+4,+8  D24"),
    S("BM+32,-8  M+16,+8  R8  U24  M-4,-8  M-4,+8  D24"),
    S("BU16  H16  BL16 G16"),
    S("BM-4,+17"),
    kFlame,
    S("BR56"),
    kFlame,
};

constexpr Step kModel2[] = {
    S("BU28  M+6,+2  F2  L16 E2  M+6,-2"),
    S("BM-8,+4  M-10,+16  R36  M-10,-16"),
    S("BD4   M+2,+4  L4  M-2,-4  R4"),
    S("BL12  M-2,+4  L4  M+2,-4  R4"),
    S("BM-14,+16  R36  BL16  U4  BL4  D4"),
    S("BM-16,-4  D28  R36  U28"),
    S("BM-30,+28  D2  F2  R2  E2  BH2  F4  R8  E4"),
    S("BM-10,+4  M-2,+4  R8  M-2,-4  BM-2,+5"),
    kFlame,
};

constexpr Step kModel3[] = {
    S("BU24  F4  M+4,+8  D32  L16  U32  M+4,-8  E4"),
    S("BD8  F4  L2  H2  G2  L2  E4"),
    S("BM-8,+4  M-4,+12  M-16,+12  D4  R20"),
    S("BR16 R20  U4  M-16,-12  M-4,-12"),
    S("BM-36,+28  M+20,+4  BR16  M+20,-4"),
    S("BM-28,-4  D12"),
    S("BM-6,-4  M-2,+4  R8  M-2,-4  BR4  M-2,+4  R8  M-2,-4"),
    S("BM-10,+5"),
    kFlame,
    S("BR8"),
    kFlame,
};

constexpr Step kModel4[] = {
    S("BU26  M+4,+2  F4  M+4,+8  F4  BD16  M-8,+4  G4  M-4,+8"),
    S("BU50  M-4,+2  G4  M-4,+8  G4  BD16  M+8,+4  F4  M+4,+8"),
    S("BU44  F4  D4  H4  G4  U4  E4"),
    S("BM-22,+1  M+2,+1  F2  M+2,+4  D24  M-2,+8  L8  M-2,-8  U24  M+2,-4  E2  M+2,-1"),
    S("BR44      M+2,+1  F2  M+2,+4  D24  M-2,+8  L8  M-2,-8  U24  M+2,-4  E2  M+2,-1"),
    S("BD40"),
    kFlame,
    S("BL44"),
    kFlame,
};

constexpr Step kModel5[] = {
    S("BU24  M+12,+4  F8  M+4,+12  M-4,+12  BG8  M-12,+4  M-12,-4  BH8  M-4,-12  M+4,-12  E8  M+12,-4"),
    S("BD12  M+8,+4  M+4,+8  M-4,+8  M-8,+4  M-8,-4  M-4,-8  M+4,-8  M+8,-4"),
    S("BM-16,+20  F4  D12  L8  U12  E4"),
    S("BR32       F4  D12  L8  U12  E4"),
    S("BM-32,+17"),
    kFlame,
    S("BR32"),
    kFlame,
};

constexpr Step kModel6[] = {
    S("BM-8,-20  E4  M+4,-1  M+4,+1  F4  M+16,+24  L48  M+16,-24  R16"),
    S("BM-4,+8  L8  M-2,+8  R12  M-2,-8"),
    S("BM-28,+16  D12  M+1,+3  M+3,+1  R40  M+3,-1  M+1,-3  U12"),
    S("BD12  L48  BM+8,-12  G8  BF4  E12  BM-4,+12  E12  BM-4,+12  E12  BM-4,+12  E12  BM-4,+12  E12  "
      "BM-4,+12  E4"),
    S("BM-16,+8  G4  L8  H4"),
    S("BM+6,+4  M-2,+4  R8  M-2,-4  BM-2,+5"),
    kFlame,
};

constexpr Step kModel7[] = {
    S("BM+20,-24  L40  M+8,-4  R24  M+8,+4  D16  L40  U16"),
    S("BM+12,+4  M+3,+1  M+1,+3  M-1,+3  M-3,+1  M-3,-1  M-1,-3  M+1,-3  M+3,-1"),
    S("BR16      M+3,+1  M+1,+3  M-1,+3  M-3,+1  M-3,-1  M-1,-3  M+1,-3  M+3,-1"),
    S("BM-28,+12  M+8,+4  R24  M+8,-4"),
    S("BM-27,+4  D4  BR16  U4"),
    S("G6  BM+2,-6  G6  BM+2,-6  G6  BM+2,-6  G4  BF2  R12"),
    S("BG2   E4  M+6,-2  M+6,+2  F4  D12  L20  U12  R20"),
    S("BL48  E4  M+6,-2  M+6,+2  F4  D12  L20  U12  R20"),
    S("BM-4,+12  D4  R16  U4"),
    S("BL28      F4  R4  E4  BM-8,+4  M-2,+4  R8  M-2,-4"),
    S("BM+20,-4  F4  R4  E4  BM-8,+4  M-2,+4  R8  M-2,-4"),
    S("BL22  M+2,+4  R8  M+2,-4  BM-8,+4  M-2,+4  R8  M-2,-4"),
    S("BM-16,+1"),
    kFlame,
    S("BR28"),
    kFlame,
    S("BM-14,+4"),
    Step{StepKind::kCentreFlame},
};

constexpr Step kModel8[] = {
    S("BD26  R4  M+7,-2  M+1,-3  M+8,-1  M+5,-4  M+1,-4  D4  M-2,-4  M-4,-3  M-4,-1  L4  M-3,-1  M-1,-3  "
      "M-1,-4  M-1,-8  M-3,-10  M-3,-2"),
    S("BD46  L4  M-7,-2  M-1,-3  M-8,-1  M-5,-4  M-1,-4  D4  M+2,-4  M+4,-3  M+4,-1  R4  M+3,-1  M+1,-3  "
      "M+1,-4  M+1,-8  M+3,-10  M+3,-2"),
    S("BD8  M-3,+4  M-1,+4  F1  R6  E1  M-1,-4  M-3,-4"),
    S("BM-24,+8  M-2,+4  R6  M-2,-4  L2"),
    S("BR46      M-2,+4  R6  M-2,-4  L2"),
    S("BM-6,+12  M+4,-14  E2  R2  F2  M+2,+10  D4  M-2,+8"),
    S("BM-42,-8  M-4,-14  H2  L2  G2  M-2,+10  D4  M+2,+8"),
    S("BM+20,+4  E2  R8  F2  G2  L8  H2"),
    S("BM+22,+1"),
    kFlame,
    S("BL32"),
    kFlame,
};

constexpr Step kModel9[] = {
    S("BU24  M+8,+4  M+4,+8  M-4,+8  M-8,+4  M-8,-4  M-4,-8  M+4,-8  M+8,-4"),
    S("BM-8,+20  D28  R16  U28"),
    S("BD12  R4  U12  R16  D24  L16  U12"),
    S("BL20  L4  U12  L16  D24  R16  U12"),
    S("BM+6,+16  M+2,+4  R8  M+2,-4  BM-8,+4  M-2,+4  R8  M-2,-4"),
    S("BM-2,+5"),
    kFlame,
    Step{StepKind::kDish},
};

constexpr Step kModel10[] = {
    S("BM-4,-8  M+4,+1  M+4,-1  F4  M+1,+4  M-1,+4  G4  M-4,+1  M-4,-1  H4  M-1,-4  M+1,-4  E4  M+4,-1  "
      "M+4,+1"),
    S("BL20  M-4,-16  M-4,+12  D24  M+4,+12  M+4,-16  U6  BU4  U6"),
    S("BR32  M+4,-16  M+4,+12  D24  M-4,+12  M-4,-16  U6  BU4  U6"),
    S("BM-36,+6  R8  M+4,-2  BD8  M-4,-2  L8"),
    S("BR40      L8  M-4,+2  BU8  M+4,+2  R8"),
};

constexpr Step kModel11[] = {
    S("BM-16,+20  U40  L1  U4  R34  D4  L1  D40  BL16  U40  BR16  L32"),
    S("BM+3,+4  R10  D8  L10  U8"),
    S("BR16     R10  D8  L10  U8"),
    S("BM-15,+14  D6  R8  U6  L8"),
    S("BM-8,+22  R40  D4  L40  U4"),
    Step{StepKind::kLamp},
    S("BM+19,-45  U3  R2  D3"),
};

// Any other model number: a stroke in the ship colour continued by a red one.
constexpr Step kFallback[] = {S("U16 C4  U16")};

constexpr std::span<const Step> kModels[] = {kModel0, kModel1, kModel2, kModel3, kModel4,  kModel5,
                                             kModel6, kModel7, kModel8, kModel9, kModel10, kModel11};

// Computed once per DrawShip call; negative means no flame.
i16 g_flameLength = -1;

// NumberText with its leading blank removed.
std::string Digits(i16 value) {
  std::string text = NumberText(value);
  std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// NumberText of a whole number: below 10 million (every number here) its
// sign position and digits, built without the general case's work (twice
// for each ship drawn, every frame).
std::string Text(i32 value) {
  if (value <= -10000000 || value >= 10000000) return NumberText(static_cast<float>(value));
  char text[12];
  text[0] = value < 0 ? '-' : ' ';
  const char* end = std::to_chars(text + 1, text + sizeof text, value < 0 ? -value : value).ptr;
  return std::string(text, static_cast<std::size_t>(end - text));
}

// Joins the pieces of a command string.
std::string Join(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

void DrawFlame() {
  if (g_flameLength < 0 || run.levelCompleted != 0) return;
  // A yellow V of width 8 and depth flameLength pointing backwards, ending
  // where it started.
  DrawCommands(Join({"C14  BL4  M+4,+", Text(g_flameLength), "  M+4,-", Digits(g_flameLength), "BL4"}));
}

// The dish wobbles 45 degrees either side of the ship's heading, once every
// pi seconds.
void DrawDish(i16 colour, i16 angle) {
  float t = SecondsSinceMidnight();
  float wobble = static_cast<float>(angle) + Sin(2.0f * t) * 45.0f;
  i32 d = ToI32(std::floor(wobble)) % 360;
  // A negative d follows the plus sign directly; the sign run reads as
  // negative, so the turn angle becomes d + 360.
  DrawCommands(Join({"C", Text(colour), "BU57  TA+", Text(d), "  M-4,-2  H2  R12  G2  M-4,+2  BU4  U6"}));
}

// The lamp cycles Grey, Silver, White, Silver, Grey six steps a second while
// the engine runs, and glows steady brown otherwise.
void DrawLamp() {
  if (g_flameLength > 0) {
    static constexpr std::string_view kLampColours = "8 7 157 8";
    float t = SecondsSinceMidnight();
    i32 k = ToI32(t * 6.0f) % 5;
    if (k < 0) k += 5;
    DrawCommands(Join({"C", kLampColours.substr(static_cast<std::size_t>(2 * k), 2)}));
  } else {
    DrawCommands("C6");
  }
}

}  // namespace

void DrawShip(i16 model, i16 colour, i16 x, i16 y, i16 angle, f32 throttle) {
  DrawCommands(Join({"BM", Text(x), ",", Text(y)}));
  DrawCommands(Join({"C", Text(colour), " TA", Text(angle)}));
  float r = RandomUnit();
  g_flameLength = ToI16((throttle * 16.0f + (-1.0f)) * (r * 0.3f + 0.7f));

  std::span<const Step> program = kFallback;
  if (model >= 0 && model < static_cast<i16>(std::size(kModels))) program = kModels[model];
  if (!PictureDrawing()) {
    // Nobody sees the ship: the model's strings are the game's own and draw
    // the same whatever the state, so only what reaches beyond the picture is
    // left: the clock reads of the dish and the lamp, and the flame lengths.
    // (The colour and the angle were checked by the strings above.)
    for (const Step& step : program) {
      if (step.kind == StepKind::kCentreFlame) g_flameLength = ToI16((g_flameLength - 4) * 1.2f);
      if (step.kind == StepKind::kDish || (step.kind == StepKind::kLamp && g_flameLength > 0))
        SecondsSinceMidnight();
    }
    return;
  }
  for (const Step& step : program) {
    switch (step.kind) {
      case StepKind::kCommands:
        DrawCommands(step.commands);
        break;
      case StepKind::kFlame:
        DrawFlame();
        break;
      case StepKind::kCentreFlame:
        // The centre engine burns shorter than the outer two.
        g_flameLength = ToI16((g_flameLength - 4) * 1.2f);
        DrawFlame();
        break;
      case StepKind::kDish:
        DrawDish(colour, angle);
        break;
      case StepKind::kLamp:
        DrawLamp();
        break;
    }
  }
}

void DrawShipPreview(i16 model, i16 colour, i16 x, i16 y) {
  // A quarter turn a second, anticlockwise; the flame swells and shrinks
  // every two seconds.
  i32 angle = ToI32(SecondsSinceMidnight() * 90.0f) % 360;
  if (angle < 0) angle += 360;
  f32 throttle = Sin(SecondsSinceMidnight() * 3.14159f) / 2.0f + 0.5f;
  DrawShip(model, colour, x, y, static_cast<i16>(angle), throttle);
}

i16 LastFlameLength() { return g_flameLength; }

}  // namespace zorax
