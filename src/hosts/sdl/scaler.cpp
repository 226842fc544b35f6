// Picture scaling for the window: whole-factor enlargement, then a linear
// step that blends only where two source pixels meet; finding the pixels that
// changed and drawing only the output they reach.
#include "hosts/sdl/scaler.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorax::sdl {

namespace {
// Floor division for a positive divisor.
long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

Area FourByThreeArea(int windowWidth, int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return {};
  Area area;
  // As wide as the window allows while the height still fits, else as high.
  if (static_cast<long long>(windowWidth) * 3 <= static_cast<long long>(windowHeight) * 4) {
    area.width = windowWidth;
    area.height = std::max(1, static_cast<int>(static_cast<long long>(windowWidth) * 3 / 4));
  } else {
    area.height = windowHeight;
    area.width = std::max(1, static_cast<int>(static_cast<long long>(windowHeight) * 4 / 3));
  }
  area.x = (windowWidth - area.width) / 2;
  area.y = (windowHeight - area.height) / 2;
  return area;
}

std::vector<Tap> AxisTaps(int source, int destination) {
  std::vector<Tap> taps;
  if (source <= 0 || destination <= 0) return taps;
  taps.resize(destination);
  const long long src = source, dst = destination;
  for (int d = 0; d < destination; ++d) {
    Tap& tap = taps[d];
    if (dst >= src) {
      // Source pixel m covers output [m * dst / src, (m + 1) * dst / src).
      // At most one source edge falls inside output pixel d; the pixel then
      // mixes the two sides by how much of it each covers.
      long long m = d * src / dst + 1;  // the first edge after the pixel's start
      if (m < src && m * dst < (d + 1) * src) {
        tap.first = static_cast<int>(m - 1);
        tap.second = static_cast<int>(m);
        tap.weight = static_cast<int>((((d + 1) * src - m * dst) * 256 + src / 2) / src);
      } else {
        tap.first = tap.second = static_cast<int>(std::min(src - 1, d * src / dst));
      }
    } else {
      // Shrinking: plain linear sampling at the pixel centre.
      // The centre of pixel d in source pixels, less half a pixel: num / den.
      long long num = (2LL * d + 1) * src - dst;
      long long den = 2LL * dst;
      long long whole = FloorDiv(num, den);
      long long rest = num - whole * den;
      tap.first = static_cast<int>(std::clamp<long long>(whole, 0, src - 1));
      tap.second = static_cast<int>(std::clamp<long long>(whole + 1, 0, src - 1));
      tap.weight = tap.first == tap.second ? 0 : static_cast<int>((rest * 256 + den / 2) / den);
    }
    if (tap.weight >= 256) {
      tap.first = tap.second;
      tap.weight = 0;
    }
    if (tap.weight <= 0) {
      tap.weight = 0;
      tap.second = tap.first;
    }
  }
  return taps;
}

Palette MakePalette(const std::array<std::uint32_t, 16>& colours) {
  Palette palette{};
  for (int i = 0; i < 256; ++i) palette[i] = colours[i & 15];
  return palette;
}

// ---------------------------------------------------------------------------
// Changes.

void Changes::Resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  words_ = (width_ + 63) / 64;
  bits_.resize(static_cast<std::size_t>(words_) * height_);
  rows_.resize(height_);
}

bool Changes::Compare(const std::uint8_t* picture, const std::uint8_t* previous, int width, int height) {
  return Find(picture, previous, nullptr, width, height);
}

bool Changes::Take(const std::uint8_t* picture, std::uint8_t* kept, int width, int height) {
  return Find(picture, kept, kept, width, height);
}

bool Changes::Find(const std::uint8_t* picture, const std::uint8_t* other, std::uint8_t* kept, int width,
                   int height) {
  Resize(width, height);
  if (picture == nullptr || other == nullptr || picture == other) {
    std::fill(bits_.begin(), bits_.end(), 0);
    std::fill(rows_.begin(), rows_.end(), 0);
    return false;
  }
  bool any = false;
  for (int y = 0; y < height_; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * width_;
    const std::uint8_t* p = picture + offset;
    const std::uint8_t* o = other + offset;
    std::uint64_t* row = bits_.data() + static_cast<std::size_t>(y) * words_;
    std::uint64_t rowAny = 0;
    for (int w = 0; w < words_; ++w) {
      const int x = 64 * w;
      const int length = std::min(64, width_ - x);
      std::uint64_t differ = 0;
#if defined(__SSE2__)
      if (length == 64) {
        // Sixty-four pixels in four compares; most blocks are unchanged and
        // cost no more than that.
        __m128i now[4], same[4];
        for (int part = 0; part < 4; ++part) {
          now[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + 16 * part));
          same[part] =
              _mm_cmpeq_epi8(now[part], _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + x + 16 * part)));
        }
        __m128i all = _mm_and_si128(_mm_and_si128(same[0], same[1]), _mm_and_si128(same[2], same[3]));
        if (_mm_movemask_epi8(all) == 0xFFFF) {
          row[w] = 0;
          continue;
        }
        for (int part = 0; part < 4; ++part) {
          differ |= static_cast<std::uint64_t>(~_mm_movemask_epi8(same[part]) & 0xFFFF) << (16 * part);
          // Pixels that did not change are copied too: they are equal.
          if (kept != nullptr)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + offset + x + 16 * part), now[part]);
        }
        row[w] = differ;
        rowAny |= differ;
        continue;
      }
#endif
      for (int i = 0; i < length; i += 8) {
        std::uint64_t a = 0, b = 0;
        const std::size_t n = static_cast<std::size_t>(std::min(8, length - i));
        std::memcpy(&a, p + x + i, n);
        std::memcpy(&b, o + x + i, n);
        if (a == b) continue;
        for (int j = 0; j < static_cast<int>(n); ++j) {
          if (p[x + i + j] != o[x + i + j]) differ |= 1ull << (i + j);
        }
      }
      // Pixels that did not change are copied too: they are equal.
      if (differ != 0 && kept != nullptr)
        std::memcpy(kept + offset + x, p + x, static_cast<std::size_t>(length));
      row[w] = differ;
      rowAny |= differ;
    }
    rows_[y] = rowAny != 0 ? 1 : 0;
    any |= rowAny != 0;
  }
  return any;
}

// ---------------------------------------------------------------------------
// Scaler.

namespace {
// Calls f(begin, end) for each run of set bits in bits[0 .. words * 64),
// runs apart by `gap` clear bits or fewer taken as one.
template <class F>
void ForEachSpan(const std::uint64_t* bits, int words, int gap, F&& f) {
  int begin = -1, end = -1;  // the run waiting to be reported
  auto found = [&](int from, int to) {
    if (begin >= 0 && from - end <= gap) {
      end = to;
      return;
    }
    if (begin >= 0) f(begin, end);
    begin = from;
    end = to;
  };
  int open = -1;  // start of a run still going at the end of a word
  for (int w = 0; w < words; ++w) {
    const std::uint64_t word = bits[w];
    const int base = 64 * w;
    int bit = 0;
    while (bit < 64) {
      if (open < 0) {
        const std::uint64_t set = word >> bit;
        if (set == 0) break;
        bit += __builtin_ctzll(set);
        open = base + bit;
      } else {
        const std::uint64_t clear = ~word >> bit;
        if (clear == 0) break;
        bit += __builtin_ctzll(clear);
        found(open, base + bit);
        open = -1;
      }
    }
  }
  if (open >= 0) found(open, 64 * words);
  if (begin >= 0) f(begin, end);
}

// Unchanged pixels this close between two changed ones are drawn with them:
// cheaper than starting again.
constexpr int kJoinGap = 4;

// Copies `count` pixels. A moving star changes a few pixels in hundreds of
// places a frame: for those a library call costs more than the copy, so
// short runs move in fixed-size pieces the compiler does inline.
inline void CopyPixels(std::uint32_t* to, const std::uint32_t* from, int count) {
  if (count > 32) {
    std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
    return;
  }
  int x = 0;
  for (; x + 4 <= count; x += 4) std::memcpy(to + x, from + x, 4 * sizeof(std::uint32_t));
  for (; x < count; ++x) std::memcpy(to + x, from + x, sizeof(std::uint32_t));
}
}  // namespace

std::vector<Scaler::Run> Scaler::Runs(const std::vector<Tap>& taps) {
  std::vector<Run> runs;
  for (int d = 0; d < static_cast<int>(taps.size()); ++d) {
    const Tap& tap = taps[d];
    if (!runs.empty()) {
      Run& last = runs.back();
      if (last.tap.first == tap.first && last.tap.second == tap.second && last.tap.weight == tap.weight) {
        ++last.count;
        continue;
      }
    }
    runs.push_back(Run{d, 1, tap});
  }
  return runs;
}

void Scaler::Reach(const std::vector<Tap>& taps, int sources, std::vector<int>& from, std::vector<int>& to) {
  // The taps only move forwards, and each mixes neighbours, so the outputs
  // that reach sources [b, e) are those whose second source is b or later
  // and whose first is before e: [from[b], to[e - 1]).
  const int outputs = static_cast<int>(taps.size());
  bool forwards = true;
  for (int d = 1; d < outputs; ++d) {
    forwards &= taps[d].first >= taps[d - 1].first && taps[d].second >= taps[d - 1].second;
  }
  from.assign(sources, outputs);
  to.assign(sources, 0);
  if (!forwards) {
    // Never happens with AxisTaps; everything is then always drawn.
    std::fill(from.begin(), from.end(), 0);
    std::fill(to.begin(), to.end(), outputs);
    return;
  }
  for (int d = 0, s = 0; d < outputs; ++d) {
    while (s < sources && s <= taps[d].second) from[s++] = d;
  }
  for (int d = outputs - 1, s = sources - 1; d >= 0; --d) {
    while (s >= 0 && s >= taps[d].first) to[s--] = d + 1;
  }
}

bool Scaler::Prepare(int width, int height, int outWidth, int outHeight) {
  if (width == width_ && height == height_ && outWidth == outWidth_ && outHeight == outHeight_) return false;
  width_ = width;
  height_ = height;
  outWidth_ = outWidth;
  outHeight_ = outHeight;
  words_ = (width + 63) / 64;
  const std::vector<Tap> columns = AxisTaps(width, outWidth);
  columnRuns_ = Runs(columns);
  const std::vector<Tap> rows = AxisTaps(height, outHeight);
  rowRuns_ = Runs(rows);
  runAt_.assign(outWidth, 0);
  for (int r = 0; r < static_cast<int>(columnRuns_.size()); ++r) {
    for (int x = columnRuns_[r].start; x < columnRuns_[r].start + columnRuns_[r].count; ++x) runAt_[x] = r;
  }
  Reach(columns, width, reachFrom_, reachTo_);
  Reach(rows, height, rowReachFrom_, rowReachTo_);
  wanted_.assign(words_, 0);
  for (int slot = 0; slot < 2; ++slot) {
    lines_[slot].assign(outWidth, 0);
    lineValid_[slot].assign(words_, 0);
  }
  return true;
}

void Scaler::Fill(const std::uint8_t* source, int from, int to, const Palette& palette,
                  std::uint32_t* line) const {
  const Run* run = &columnRuns_[runAt_[from]];
  for (int x = from; x < to; ++run) {
    const int end = std::min(run->start + run->count, to);
    std::uint32_t value = palette[source[run->tap.first]];
    if (run->tap.weight != 0) {
      value =
          BlendPixels(value, palette[source[run->tap.second]], static_cast<std::uint32_t>(run->tap.weight));
    }
    for (; x < end; ++x) line[x] = value;
  }
}

namespace {
bool AllSet(const std::uint64_t* bits, int begin, int end) {
  for (int w = begin / 64; w <= (end - 1) / 64; ++w) {
    const int from = std::max(begin - 64 * w, 0), to = std::min(end - 64 * w, 64);
    const std::uint64_t mask = (to == 64 ? ~0ull : (1ull << to) - 1) & ~((1ull << from) - 1);
    if ((bits[w] & mask) != mask) return false;
  }
  return true;
}

void SetAll(std::uint64_t* bits, int begin, int end) {
  for (int w = begin / 64; w <= (end - 1) / 64; ++w) {
    const int from = std::max(begin - 64 * w, 0), to = std::min(end - 64 * w, 64);
    bits[w] |= (to == 64 ? ~0ull : (1ull << to) - 1) & ~((1ull << from) - 1);
  }
}
}  // namespace

const std::uint32_t* Scaler::Line(const std::uint8_t* picture, int row, const Palette& palette) {
  int slot;
  if (lineRow_[0] == row) {
    slot = 0;
  } else if (lineRow_[1] == row) {
    slot = 1;
  } else {
    // Replace the line not used last: a blended row needs both at once.
    slot = nextLine_;
    lineRow_[slot] = row;
    std::fill(lineValid_[slot].begin(), lineValid_[slot].end(), 0);
  }
  nextLine_ = 1 - slot;
  std::uint32_t* line = lines_[slot].data();
  std::uint64_t* valid = lineValid_[slot].data();
  const std::uint8_t* source = picture + static_cast<std::size_t>(row) * width_;
  for (const Span& span : spans_) {
    if (AllSet(valid, span.begin, span.end)) continue;
    Fill(source, span.from, span.to, palette, line);
    SetAll(valid, span.begin, span.end);
  }
  return line;
}

namespace {
void BlendRun(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, int count, int weight) {
  int x = 0;
#if defined(__SSE2__)
  // Four pixels at a time, each channel in a 16-bit lane: the same sums as
  // BlendPixels.
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - weight));
  const __m128i take = _mm_set1_epi16(static_cast<short>(weight));
  for (; x + 4 <= count; x += 4) {
    __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), keep),
                                _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), take));
    __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), keep),
                                 _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), take));
    __m128i mixed = _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), mixed);
  }
#endif
  for (; x < count; ++x) out[x] = BlendPixels(a[x], b[x], static_cast<std::uint32_t>(weight));
}
}  // namespace

Drawn Scaler::Draw(const std::uint8_t* picture, const std::uint8_t* previous, int width, int height,
                   const Palette& palette, std::uint8_t* out, int outWidth, int outHeight, int pitchBytes) {
  if (picture == nullptr || out == nullptr || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) {
    return {};
  }
  if (Prepare(width, height, outWidth, outHeight) || previous == nullptr) {
    return DrawMarked(picture, nullptr, palette, out, pitchBytes);
  }
  if (!scratch_.Compare(picture, previous, width, height)) return {};
  return DrawMarked(picture, &scratch_, palette, out, pitchBytes);
}

Drawn Scaler::Draw(const std::uint8_t* picture, const Changes& changes, const Palette& palette,
                   std::uint8_t* out, int outWidth, int outHeight, int pitchBytes) {
  const int width = changes.Width(), height = changes.Height();
  if (picture == nullptr || out == nullptr || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) {
    return {};
  }
  const bool fresh = Prepare(width, height, outWidth, outHeight);
  return DrawMarked(picture, fresh ? nullptr : &changes, palette, out, pitchBytes);
}

void Scaler::FindAreas(const Changes& changes) {
  areas_.clear();
  active_.clear();
  for (int y = 0; y < height_ && areas_.size() <= kMostAreas; ++y) {
    if (!changes.RowChanged(y)) {
      active_.clear();
      continue;
    }
    const int top = rowReachFrom_[y], bottom = rowReachTo_[y];
    if (top >= bottom) continue;
    next_.clear();
    ForEachSpan(changes.Row(y), words_, kJoinGap, [&](int begin, int end) {
      const int from = reachFrom_[begin], to = reachTo_[end - 1];
      if (from >= to) return;
      // An area of the row above that meets this one grows to take it in.
      for (int index : active_) {
        Drawn& area = areas_[index];
        if (area.x <= to && from <= area.x + area.width && area.y + area.height >= top) {
          const int left = std::min(area.x, from), right = std::max(area.x + area.width, to);
          area = Drawn{left, area.y, right - left, std::max(area.y + area.height, bottom) - area.y};
          if (std::find(next_.begin(), next_.end(), index) == next_.end()) next_.push_back(index);
          return;
        }
      }
      next_.push_back(static_cast<int>(areas_.size()));
      areas_.push_back(Drawn{from, top, to - from, bottom - top});
    });
    active_.swap(next_);
  }
  // Too many to list: the caller takes the whole part drawn.
  if (areas_.size() > kMostAreas) areas_.clear();
}

Drawn Scaler::DrawMarked(const std::uint8_t* picture, const Changes* changes, const Palette& palette,
                         std::uint8_t* out, int pitchBytes) {
  lineRow_[0] = lineRow_[1] = -1;
  int top = -1, bottom = -1, left = outWidth_, right = 0;
  auto addSpan = [&](int begin, int end) {
    const int from = reachFrom_[begin], to = reachTo_[end - 1];
    if (from < to) spans_.push_back(Span{begin, end, from, to});
  };
  spans_.clear();
  if (changes == nullptr) addSpan(0, width_);
  if (changes != nullptr) {
    FindAreas(*changes);
  } else {
    areas_.clear();
  }
  for (const Run& rows : rowRuns_) {
    const Tap& tap = rows.tap;
    if (changes != nullptr) {
      // The pixels that changed in either source row of these output rows.
      if (!changes->RowChanged(tap.first) && !changes->RowChanged(tap.second)) continue;
      const std::uint64_t* a = changes->Row(tap.first);
      const std::uint64_t* b = changes->Row(tap.second);
      for (int w = 0; w < words_; ++w) wanted_[w] = a[w] | b[w];
      spans_.clear();
      ForEachSpan(wanted_.data(), words_, kJoinGap, addSpan);
    }
    const std::uint32_t* a = Line(picture, tap.first, palette);
    const std::uint32_t* b = tap.weight == 0 ? nullptr : Line(picture, tap.second, palette);
    auto* first =
        reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(rows.start) * pitchBytes);
    for (const Span& span : spans_) {
      const int from = span.from, to = span.to;
      if (b == nullptr) {
        CopyPixels(first + from, a + from, to - from);
      } else {
        BlendRun(first + from, a + from, b + from, to - from, tap.weight);
      }
      // The other rows of the run are the same.
      for (int y = 1; y < rows.count; ++y) {
        CopyPixels(reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(first + from) +
                                                    static_cast<std::ptrdiff_t>(y) * pitchBytes),
                   first + from, to - from);
      }
      left = std::min(left, from);
      right = std::max(right, to);
    }
    if (top < 0) top = rows.start;
    bottom = rows.start + rows.count - 1;
  }
  if (top < 0 || right <= left) {
    areas_.clear();
    return {};
  }
  const Drawn drawn{left, top, right - left, bottom - top + 1};
  if (areas_.empty()) areas_.push_back(drawn);
  return drawn;
}

}  // namespace zorax::sdl
