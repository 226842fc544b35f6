// Pictures of EGA colour numbers as PNG files: screenshots, golden images of
// the tests, and reading them back for pixel-by-pixel comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/platform.h"

namespace zorax {

// Writes width * height colour numbers (0..15, row by row) as a 16-colour
// PNG with the EGA palette. A colour number outside 0..15 or a size below 1
// fails with 5; a file that cannot be written fails with its DOS error number
// (PlatformError).
void WritePng(const std::string& hostPath, const std::uint8_t* pixels, int width, int height);
void WritePng(const std::string& hostPath, const Picture& picture);
// The same PNG file as bytes (screenshots write them as a new file of their
// own, CreateNumberedFile).
std::string EncodePng(const std::uint8_t* pixels, int width, int height);

// Reads a PNG back into colour numbers by matching each pixel's colour with
// the EGA palette. False when the file is missing, is no PNG, or holds a
// colour that is no EGA colour; `error` (when given) then says which and
// where.
bool ReadPng(const std::string& hostPath, std::vector<std::uint8_t>& pixels, int& width, int& height,
             std::string* error = nullptr);

}  // namespace zorax
