// quillmere_render_icon: renders an SVG icon to square PNG files for the
// hicolor icon theme, one per size: OUTDIR/<n>x<n>/apps/NAME.png.
// Usage: quillmere_render_icon SVG OUTDIR NAME SIZE...

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

namespace {

// True when some pixel of the picture is not fully transparent.
bool HasInk(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    // Each pixel of the 32-bit format main uses is one QRgb. constScanLine reads the image in
    // place, where scanLine could make a copy of shared data.
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) != 0) return true;
    }
  }
  return false;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "quillmere_render_icon: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own name counts too, so 5 means at least one size.
  if (argc < 5) return Fail("usage: quillmere_render_icon SVG OUTDIR NAME SIZE...");
  const QString svg = QString::fromLocal8Bit(argv[1]);
  const QString outDir = QString::fromLocal8Bit(argv[2]);
  const QString name = QString::fromLocal8Bit(argv[3]);

  // Loaded once and rendered afresh for each size, so every PNG is drawn from the vectors rather
  // than scaled from another bitmap.
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return Fail("cannot read " + std::string(argv[1]));

  for (int i = 4; i < argc; ++i) {
    char* end = nullptr;
    const long parsed = std::strtol(argv[i], &end, 10);
    // The whole argument must be a number: "48px" leaves `end` at 'p' and is refused. A number too
    // large for long comes back as the largest long and fails the upper limit, so the cast to int
    // below loses nothing.
    if (*argv[i] == '\0' || *end != '\0' || parsed < 1 || parsed > 4096) return Fail("bad size " + std::string(argv[i]));
    const int size = static_cast<int>(parsed);

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this, leftovers could show around the picture
    // and count as ink.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // Finishes the drawing before the pixels are read and saved.
    painter.end();
    // Stops a picture that loads but draws nothing from becoming an invisible icon. PNGs already
    // written for earlier sizes stay.
    if (!HasInk(image)) return Fail("the picture rendered empty at size " + std::string(argv[i]));

    // Built from the parsed number, not the argument, so "048" also goes to 48x48.
    const QString sizeName = QString::number(size) + QLatin1Char('x') + QString::number(size);
    const QString dir = outDir + QLatin1Char('/') + sizeName + QStringLiteral("/apps");
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!QDir().mkpath(dir) || !image.save(file, "PNG")) return Fail("cannot write " + file.toStdString());
  }
  return 0;
}
