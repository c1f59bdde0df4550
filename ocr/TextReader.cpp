#include "ocr/TextReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <leptonica/allheaders.h>
#include <optional>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "ocr/Picture.h"

namespace quillmere::ocr {
namespace {

// Tesseract reads best where a word stands about this many pixels high.
constexpr double kGoodWordHeight = 36;
// Pictures up to this height are read as one block of text; Tesseract's
// page layout finds nothing in a picture of one short word.
constexpr std::uint32_t kBlockHeight = 160;
// Tesseract takes about 20 bytes a pixel of what it reads (a picture of
// noise, all specks): a larger picture is read scaled down to this.
constexpr double kMaxReadPixels = 10e6;
// Alternatives of a character that cost more than this over the best are
// not tried, and a word keeps at most this many readings.
constexpr float kMaxCharacterCost = 16;
constexpr std::size_t kMaxReadings = 24;
constexpr std::size_t kMaxAlternatives = 4;

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The picture as Tesseract reads it: grey, dark text on a light ground,
// scaled, with a margin of white.
struct Prepared {
  PixPtr pix;
  double scale = 1;
  int margin = 0;
};

// The median grey of `pix` (8 bits) within `area`, or of all of it.
l_uint32 Median(Pix* pix, const Box* area) {
  PixPtr part;
  if (area) {
    BOX* clip = boxCreate(area->x, area->y, std::max(1, area->width), std::max(1, area->height));
    part.reset(pixClipRectangle(pix, clip, nullptr));
    boxDestroy(&clip);
  }
  Pix* of = part ? part.get() : pix;
  l_uint32 median = 255;
  const int factor = std::max(1, static_cast<int>(std::sqrt(pixGetWidth(of) * double(pixGetHeight(of)) / 250000)));
  pixGetRankValue(of, factor, 0.5f, &median);
  return median;
}

// The part of `grey` of the same ground as the middle of `focus`: the panel
// or page the word stands on, cut free of what lies around it (other
// windows, dark frames), which would mislead Tesseract's page layout.
Box GroundAround(Pix* grey, const Box& focus) {
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const Box whole{0, 0, w, h};
  const l_uint32 ground = Median(grey, &focus);
  PixPtr same(pixCreate(w, h, 1));
  if (!same) return whole;
  const l_uint32* in = pixGetData(grey);
  l_uint32* out = pixGetData(same.get());
  const int wplIn = pixGetWpl(grey), wplOut = pixGetWpl(same.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = GET_DATA_BYTE(in + y * wplIn, x);
      if (std::abs(v - static_cast<int>(ground)) <= 40) SET_DATA_BIT(out + y * wplOut, x);
    }
  // The rectangle grown from the focus, a side at a time, while the row or
  // column it would take is ground (text standing on it aside: closed
  // first, so that strokes do not stop it).
  PixPtr closed(pixCloseBrick(nullptr, same.get(), 9, 9));
  if (!closed) return whole;
  const l_uint32* bits = pixGetData(closed.get());
  const int wpl = pixGetWpl(closed.get());
  const auto ground_at = [&](int x, int y) { return GET_DATA_BIT(bits + y * wpl, x) != 0; };
  const auto mostly = [&](int x0, int y0, int x1, int y1) {  // inclusive, one row or column
    int n = 0, on = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x, ++n) on += ground_at(x, y);
    return n > 0 && on * 10 >= n * 9;
  };
  int left = std::clamp(focus.x + focus.width / 2, 0, w - 1), right = left;
  int top = std::clamp(focus.y + focus.height / 2, 0, h - 1), bottom = top;
  if (!ground_at(left, top)) {
    left = std::clamp(focus.x, 0, w - 1), right = std::clamp(focus.x + focus.width - 1, 0, w - 1);
    top = std::clamp(focus.y, 0, h - 1), bottom = std::clamp(focus.y + focus.height - 1, 0, h - 1);
  }
  for (bool grown = true; grown;) {
    grown = false;
    if (left > 0 && mostly(left - 1, top, left - 1, bottom)) --left, grown = true;
    if (right < w - 1 && mostly(right + 1, top, right + 1, bottom)) ++right, grown = true;
    if (top > 0 && mostly(left, top - 1, right, top - 1)) --top, grown = true;
    if (bottom < h - 1 && mostly(left, bottom + 1, right, bottom + 1)) ++bottom, grown = true;
  }
  if (right - left < 8 || bottom - top < 8) return whole;
  return {left, top, right - left + 1, bottom - top + 1};
}

PixPtr Grey(Pix* source, const Box* focus = nullptr) {
  PixPtr grey(pixGetDepth(source) == 8 && !pixGetColormap(source) ? pixClone(source) : pixConvertTo8(source, 0));
  if (!grey) throw ReaderError("not enough memory to read the picture");
  // Light text on a dark ground (a dark theme, subtitles) is turned over.
  if (Median(grey.get(), focus) >= 128) return grey;
  grey.reset(pixInvert(nullptr, grey.get()));
  if (!grey) throw ReaderError("not enough memory to read the picture");
  // Its ground, now a middle grey, is made white, as the margin added later
  // is: beside a white margin it would be taken for ink.
  const l_uint32 ground = Median(grey.get(), focus);
  if (ground > 0 && ground < 250) {
    PixPtr stretched(pixCopy(nullptr, grey.get()));
    if (!stretched) throw ReaderError("not enough memory to read the picture");
    l_uint32* data = pixGetData(stretched.get());
    const int wpl = pixGetWpl(stretched.get()), w = pixGetWidth(stretched.get()), h = pixGetHeight(stretched.get());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        l_uint32* line = data + y * wpl;
        SET_DATA_BYTE(line, x, std::min<l_uint32>(255, GET_DATA_BYTE(line, x) * 255 / ground));
      }
    return stretched;
  }
  return grey;
}

Prepared Prepare(Pix* grey, double scale, int margin) {
  Prepared p;
  p.scale = scale;
  p.margin = margin;
  PixPtr scaled(std::abs(scale - 1) < 0.01
                    ? pixClone(grey)
                    : pixScaleGrayLI(grey, static_cast<float>(scale), static_cast<float>(scale)));
  if (!scaled) throw ReaderError("not enough memory to read the picture");
  p.pix.reset(margin ? pixAddBorder(scaled.get(), margin, 0xFF) : pixClone(scaled.get()));
  if (!p.pix) throw ReaderError("not enough memory to read the picture");
  return p;
}

// The readings of the current word from its characters' alternatives, the
// cheapest first, each costing what its characters cost over the best.
std::vector<Reading> Readings(const tesseract::ResultIterator& it, const std::string& best) {
  std::vector<Reading> beam{{std::string(), 0}};
  if (const auto* symbols = it.GetBestLSTMSymbolChoices()) {
    for (const auto& choices : *symbols) {
      if (choices.empty()) continue;
      float least = choices.front().second;
      for (const auto& c : choices) least = std::min(least, c.second);
      std::vector<Reading> next;
      for (const Reading& r : beam) {
        std::size_t taken = 0;
        for (const auto& [text, cost] : choices) {
          if (!text || cost - least > kMaxCharacterCost || taken++ == kMaxAlternatives) continue;
          next.push_back({r.text + text, r.cost + (cost - least)});
        }
      }
      std::sort(next.begin(), next.end(), [](const Reading& a, const Reading& b) { return a.cost < b.cost; });
      if (next.size() > kMaxReadings) next.resize(kMaxReadings);
      if (!next.empty()) beam = std::move(next);
    }
  }
  std::vector<Reading> out{{best, 0}};
  for (Reading& r : beam)
    if (!r.text.empty() && std::none_of(out.begin(), out.end(), [&](const Reading& o) { return o.text == r.text; }))
      out.push_back(std::move(r));
  return out;
}

// Makes `api` read only the line of text nearest the middle of `focus`:
// finding the lines costs a fraction of reading them all.
void FocusOnLine(tesseract::TessBaseAPI& api, const Prepared& p, const Box& focus) {
  const auto to = [&](int v) { return static_cast<int>(std::lround(v * p.scale)) + p.margin; };
  const int cx = to(focus.x + focus.width / 2), cy = to(focus.y + focus.height / 2);
  std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
  long long best = -1;
  int box[4] = {0, 0, 0, 0};
  if (it && !it->Empty(tesseract::RIL_TEXTLINE)) do {
      int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)) continue;
      const long long dx = std::max({0, x1 - cx, cx - x2}), dy = std::max({0, y1 - cy, cy - y2});
      const long long d = dx * dx + 4 * dy * dy;
      if (best < 0 || d < best) {
        best = d;
        box[0] = x1, box[1] = y1, box[2] = x2, box[3] = y2;
      }
    } while (it->Next(tesseract::RIL_TEXTLINE));
  if (best < 0) return;
  const int pad = (box[3] - box[1]) / 3 + 2;
  const int x = std::max(0, box[0] - pad), y = std::max(0, box[1] - pad);
  api.SetRectangle(x, y, std::min(pixGetWidth(p.pix.get()) - x, box[2] - box[0] + 2 * pad),
                   std::min(pixGetHeight(p.pix.get()) - y, box[3] - box[1] + 2 * pad));
}

std::string Text(const tesseract::ResultIterator& it) {
  std::unique_ptr<char[]> text(it.GetUTF8Text(tesseract::RIL_WORD));
  std::string_view t = text ? std::string_view(text.get()) : std::string_view();
  while (!t.empty() && (t.front() == ' ' || t.front() == '\n')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\n')) t.remove_suffix(1);
  return std::string(t);
}

}  // namespace

TextReader::TextReader() = default;
TextReader::~TextReader() = default;

void TextReader::Load() {
  if (api_) return;
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(nullptr, "ben", tesseract::OEM_LSTM_ONLY) != 0)
    throw ReaderError("cannot load Tesseract's Bengali model (install the package tesseract-ocr-ben)");
  // Every character's alternatives, for the dictionary to choose among.
  api->SetVariable("lstm_choice_mode", "2");
  // The ground is turned light before reading; trying each line inverted
  // as well would double the time.
  api->SetVariable("tessedit_do_invert", "0");
  api->SetVariable("debug_file", "/dev/null");
  api_ = std::move(api);
}

std::vector<ReadWord> TextReader::Read(const Picture& picture, const Box* around) {
  std::lock_guard lock(mutex_);
  Load();
  PixPtr grey = Grey(picture.pix(), around);
  // With a focus, only the ground it lies on is read.
  Box region{0, 0, static_cast<int>(picture.width()), static_cast<int>(picture.height())};
  std::optional<Box> focus;
  if (around) {
    region = GroundAround(grey.get(), *around);
    BOX* clip = boxCreate(region.x, region.y, region.width, region.height);
    PixPtr part(pixClipRectangle(grey.get(), clip, nullptr));
    boxDestroy(&clip);
    if (part)
      grey = std::move(part);
    else
      region = {0, 0, static_cast<int>(picture.width()), static_cast<int>(picture.height())};
    focus = Box{around->x - region.x, around->y - region.y, around->width, around->height};
  }
  const std::uint64_t width = static_cast<std::uint64_t>(region.width),
                      height = static_cast<std::uint64_t>(region.height);
  const bool small = height <= kBlockHeight;
  // A picture of a few lines is most likely text at screen size, read best
  // twice as large; a larger one is first read as it is, or as large as
  // is read.
  const double pixels = static_cast<double>(width * height);
  double scale = pixels <= 2e6 ? 2.2 : std::min(1.0, std::sqrt(kMaxReadPixels / pixels));
  std::vector<ReadWord> words;
  bool rescaled = false;
  for (int pass = 0; pass < 3; ++pass) {
    const Prepared p = Prepare(grey.get(), scale, small ? 16 : 0);
    api_->SetImage(p.pix.get());
    api_->SetSourceResolution(static_cast<int>(std::lround(96 * scale)));
    api_->SetPageSegMode(small ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO);
    if (focus) FocusOnLine(*api_, p, *focus);
    if (api_->Recognize(nullptr) != 0) break;
    words.clear();
    std::vector<int> heights;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    int line = -1;
    if (it && !it->Empty(tesseract::RIL_WORD)) do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
        ReadWord w;
        w.text = Text(*it);
        if (w.text.empty()) continue;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        it->BoundingBox(tesseract::RIL_WORD, &x1, &y1, &x2, &y2);
        heights.push_back(y2 - y1);
        const auto back = [&](int v) { return static_cast<int>(std::lround((v - p.margin) / p.scale)); };
        w.box = {std::max(0, back(x1)) + region.x, std::max(0, back(y1)) + region.y, back(x2) - back(x1),
                 back(y2) - back(y1)};
        w.line = std::max(line, 0);
        w.confidence = it->Confidence(tesseract::RIL_WORD);
        w.readings = Readings(*it, w.text);
        words.push_back(std::move(w));
      } while (it->Next(tesseract::RIL_WORD));
    // Tesseract now and then stretches a word's box over the words after
    // it on its line; a box ends where the next word begins.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      Box& b = words[i].box;
      const Box& next = words[i + 1].box;
      if (words[i + 1].line == words[i].line && next.x > b.x && b.x + b.width > next.x) b.width = next.x - b.x;
    }
    // Now and then a scale gives nothing where another reads the text.
    if (heights.empty() && pass == 0) {
      scale *= 0.7;
      continue;
    }
    if (rescaled || heights.empty()) break;
    rescaled = true;
    // Read again at a better scale when the words came out far from the
    // height Tesseract reads best.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const double better = std::clamp(scale * kGoodWordHeight / std::max(1, heights[heights.size() / 2]), 0.5, 4.0);
    if (better / scale < 1.6 && scale / better < 1.6) break;
    if (pixels * better * better > kMaxReadPixels) break;
    scale = better;
  }
  api_->Clear();
  return words;
}

std::vector<Reading> TextReader::ReadAgain(const Picture& picture, const Box& box) {
  std::lock_guard lock(mutex_);
  Load();
  // The word with a little of what surrounds it.
  const int pad = std::max(2, box.height / 4);
  const int x = std::max(0, box.x - pad), y = std::max(0, box.y - pad);
  const int w = std::min<int>(static_cast<int>(picture.width()) - x, box.width + 2 * pad);
  const int h = std::min<int>(static_cast<int>(picture.height()) - y, box.height + 2 * pad);
  std::vector<Reading> out;
  if (w <= 0 || h <= 0) return out;
  BOX* clip = boxCreate(x, y, w, h);
  PixPtr crop(pixClipRectangle(picture.pix(), clip, nullptr));
  boxDestroy(&clip);
  if (!crop) return out;
  const PixPtr grey = Grey(crop.get());
  const double natural = kGoodWordHeight / std::max(1, box.height);
  for (const double scale : {natural * 0.8, natural * 1.25}) {
    const Prepared p = Prepare(grey.get(), std::clamp(scale, 0.5, 5.0), 16);
    api_->SetImage(p.pix.get());
    api_->SetSourceResolution(static_cast<int>(std::lround(96 * p.scale)));
    api_->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    if (api_->Recognize(nullptr) != 0) continue;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    // One word is expected; several found are read together.
    std::string joined;
    std::vector<Reading> alone;
    int count = 0;
    if (it && !it->Empty(tesseract::RIL_WORD)) do {
        const std::string text = Text(*it);
        if (text.empty()) continue;
        joined += text;
        if (count++ == 0) alone = Readings(*it, text);
      } while (it->Next(tesseract::RIL_WORD));
    if (count > 1) alone = {{joined, 0}};
    for (Reading& r : alone)
      if (std::none_of(out.begin(), out.end(), [&](const Reading& o) { return o.text == r.text; }))
        out.push_back(std::move(r));
  }
  api_->Clear();
  std::stable_sort(out.begin(), out.end(), [](const Reading& a, const Reading& b) { return a.cost < b.cost; });
  return out;
}

}  // namespace quillmere::ocr
