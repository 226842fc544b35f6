// Collectables, power-ups and plasma: placing and picking up the four
// collectables, their effects, and the two power-up actions.
#include "sim/collectables.h"

#include <cmath>

#include "machine/game_math.h"
#include "machine/platform.h"
#include "sim/world.h"

namespace zorax {

namespace {
constexpr i16 kPlaceMin = 384;
constexpr i16 kPlaceMax = 768;
constexpr f32 kPickupDistance = 30;
constexpr f32 kRecycleDistance = 768;
constexpr int kPointsPerPickup = 50;
constexpr int kTimeBonusSeconds = 30;
constexpr f32 kLeastTimeBetweenUses = 0.5f;
constexpr i16 kTeleportMin = 800;
constexpr i16 kTeleportMax = 1056;

// One draw of twelve outcomes; 0 means nothing for this game type.
i16 KindForDraw(int r) {
  switch (r) {
    case 0:
      return game.gameType == kStandard ? kExtraLife : kNoKind;
    case 1:
    case 2:
      return kForceField;
    case 3:
    case 4:
      return kPlasmaBall;
    case 5:
      return kTeleport;
    case 6:
    case 7:
      return game.gameType == kTargetPractice ? kTimeBonus : kNoKind;
    default:
      return kNoKind;
  }
}
}  // namespace

void SpawnCollectable(Collectable& collectable) {
  PlaceAroundShip(collectable.x, collectable.y, kPlaceMin, kPlaceMax);
  i16 kind = kNoKind;
  while (kind == kNoKind) {
    kind = KindForDraw(static_cast<int>(std::floor(RandomUnit() * 12.0f)));
  }
  if (game.gameType == kTargetPractice && kind != kTimeBonus) kind = kPlasmaBall;
  // While the level has more closed rings than keys carried, every new
  // collectable is a key.
  if (game.gameType == kStandard && world.barrierRings > 0 && world.barrierRings > world.keysHeld) {
    kind = kKey;
  }
  collectable.kind = kind;
}

void UpdateCollectable(Collectable& collectable) {
  if (collectable.kind == kNoKind) return;
  f32 d = Distance(collectable.x, collectable.y, world.shipX, world.shipY);
  if (d <= kPickupDistance) {
    // The replacement is placed before the item counts.
    i16 kind = collectable.kind;
    SpawnCollectable(collectable);
    CollectItem(kind);
  } else if (d > kRecycleDistance) {
    SpawnCollectable(collectable);
  }
}

void CollectItem(i16 kind) {
  if (settings.soundEnabled) {
    PlayTone(600, 0.8);
    PlayTone(880, 1);
    PlayTone(0, 0.1);
  }
  if (game.gameType != kTargetPractice) AddPoints(kPointsPerPickup);
  switch (kind) {
    case kForceField:
      game.forceFields = AddI16(game.forceFields, 1);
      break;
    case kExtraLife:
      game.lives = AddI16(game.lives, 1);
      break;
    case kTimeBonus:
      game.secondsLeft = AddI16(game.secondsLeft, kTimeBonusSeconds);
      break;
    case kKey:
      world.keysHeld = AddI16(world.keysHeld, 1);
      break;
    case kPlasmaBall:
    case kTeleport:
      // Only one kind is carried: a different kind replaces the charges.
      if (kind == game.powerUpKind) {
        game.powerUpCount = AddI16(game.powerUpCount, 1);
      } else {
        game.powerUpKind = kind;
        game.powerUpCount = 1;
      }
      break;
    default:
      break;
  }
}

void ActivatePowerUp() {
  // A last use later in the day than now means the clock passed midnight.
  if (SecondsSinceMidnight() + 1 < run.powerUpLastUsed) {
    run.powerUpLastUsed = 0;
  } else if (SecondsSinceMidnight() - run.powerUpLastUsed < kLeastTimeBetweenUses) {
    return;
  }
  if (game.powerUpKind == kPlasmaBall) {
    FirePlasma();
  } else if (game.powerUpKind == kTeleport) {
    TeleportShip();
  } else {
    return;  // nothing carried: no charge used, no wait started
  }
  run.powerUpLastUsed = SecondsSinceMidnight();
  game.powerUpCount = AddI16(game.powerUpCount, -1);
  if (game.powerUpCount == 0) game.powerUpKind = kNoKind;
}

void FirePlasma() {
  for (PlasmaShot& s : world.plasmaShots) {
    if (s.life == 0) {
      LaunchPlasma(s);
      break;
    }
  }
  // The slot the frame counter names is always (re)launched, so a free slot
  // other than it gives two shots flying together.
  int slot = static_cast<int>(world.frameCounter % 4);
  if (slot < 0) slot += 4;
  LaunchPlasma(world.plasmaShots[slot]);
  if (settings.soundEnabled) {
    for (int f : {440, 550, 660, 770}) PlayTone(f, 0.15);
    PlayTone(0, 0.1);
  }
}

void LaunchPlasma(PlasmaShot& shot) {
  f32 a = DegreesToRadians(world.shipHeading);
  shot.angle = a;
  shot.x = Sin(a) * 22.0f + world.shipX;
  shot.y = Cos(a) * 22.0f + world.shipY;
  shot.vx = Sin(a) * 4.0f + world.shipVX;
  shot.vy = Cos(a) * 4.0f + world.shipVY;
  shot.life = 100;
}

void TeleportShip() {
  // The jump is measured from where the ship was; its motion is kept.
  PlaceAroundShip(world.shipX, world.shipY, kTeleportMin, kTeleportMax);
  if (settings.soundEnabled) {
    for (int i = 0; i < 8; ++i) {
      PlayTone(400, 0.2);
      PlayTone(800, 0.2);
    }
    PlayTone(0, 0.1);
  }
}

}  // namespace zorax
