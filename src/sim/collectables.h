// Collectables, power-ups and plasma shots.
#pragma once

#include "core/state.h"

namespace zorax {

void SpawnCollectable(Collectable& collectable);
void UpdateCollectable(Collectable& collectable);
void CollectItem(i16 kind);
void ActivatePowerUp();
void FirePlasma();
void LaunchPlasma(PlasmaShot& shot);
void TeleportShip();

}  // namespace zorax
