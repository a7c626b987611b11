/*
 * Collects drawings that register themselves before main runs, renders them to pixels and writes
 * them as picture files under the folder named on the command line. Stills and animations are kept
 * in separate lists but share one list of repeated names, and nothing is written while that list
 * holds an entry. Stills are rendered here at 2x and 3x; animations go to Artwork_writeGIF, which
 * calls back into Artwork_renderFrame for its frames. The first failure ends the run.
 */
#include "tools/artwork/Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The list is built on the first call, so a drawing's static initialiser can register in whatever
// order the source files are initialised.
std::vector<ArtworkImage>& images() {
  static std::vector<ArtworkImage> list;
  return list;
}
std::vector<std::string>& duplicates() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace

bool Artwork_register(ArtworkImage image) {
  for (const auto& i : images())
    if (i.name == image.name) {
      // The first drawing keeps the name; the repeat is only remembered here, for Artwork_writeAll
      // to report once main is running.
      duplicates().push_back(image.name);
      return false;
    }
  images().push_back(std::move(image));
  return true;
}

const std::vector<ArtworkImage>& Artwork_images() { return images(); }

namespace {
std::vector<ArtworkAnimation>& animations() {
  static std::vector<ArtworkAnimation> list;
  return list;
}
}  // namespace

bool Artwork_registerAnimation(ArtworkAnimation animation) {
  for (const auto& a : animations())
    if (a.name == animation.name) {
      duplicates().push_back(animation.name);
      return false;
    }
  animations().push_back(std::move(animation));
  return true;
}

const std::vector<ArtworkAnimation>& Artwork_animations() { return animations(); }

QImage Artwork_renderFrame(const ArtworkAnimation& animation, int frame, int scale) {
  QImage out(int(animation.size.width() * scale + 0.5), int(animation.size.height() * scale + 0.5),
             QImage::Format_RGB32);
  // GIF frames are opaque, so they start white where stills start transparent.
  out.fill(Qt::white);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  animation.draw(p, animation.size, frame);
  p.end();
  return out;
}
const std::vector<std::string>& Artwork_duplicates() { return duplicates(); }

QImage Artwork_render(const ArtworkImage& image, int scale) {
  // Adding 0.5 before the cast rounds to the nearest pixel: a height of 462.33 points at 2x is
  // 924.67, which becomes 925 and not 924.
  QImage out(int(image.size.width() * scale + 0.5), int(image.size.height() * scale + 0.5),
             QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.scale(scale, scale);
  image.draw(p, image.size);
  p.end();
  return out;
}

bool Artwork_writeAll(const std::string& folder) {
  if (!Artwork_duplicates().empty()) {
    std::fprintf(stderr, "artwork: image \"%s\" is drawn twice\n", Artwork_duplicates().front().c_str());
    return false;
  }
  for (const auto& image : Artwork_images()) {
    for (int scale : {2, 3}) {
      const QString path = QString::fromStdString(folder + "/" + image.name + "@" + std::to_string(scale) + "x.png");
      // Saving does not create folders, so the parent is made first; a name such as "Tabs/home"
      // needs a Tabs folder.
      QDir().mkpath(QFileInfo(path).path());
      if (!Artwork_render(image, scale).save(path, "PNG")) {
        std::fprintf(stderr, "artwork: cannot write %s\n", path.toLocal8Bit().constData());
        return false;
      }
    }
  }
  for (const auto& animation : Artwork_animations()) {
    const std::string path = folder + "/" + animation.name;
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    if (!Artwork_writeGIF(animation, path, 2)) {
      std::fprintf(stderr, "artwork: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

int Artwork_main(int argc, char** argv, const std::function<bool(const std::string&)>& more) {
  std::string out;
  // A trailing --out with no value leaves the folder empty and leads to the usage message; when
  // the option is repeated, the last one wins.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) out = argv[++i];
  if (out.empty()) {
    std::fprintf(stderr, "usage: %s --out <folder>\n", argv[0]);
    return 2;
  }
  // Text needs a font database, which needs an application; no display is.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  if (!Artwork_writeAll(out)) return 1;
  return !more || more(out) ? 0 : 1;
}
