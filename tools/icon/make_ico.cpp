// Writes the panel's icon as a Windows icon file holding every size the panel draws, each image stored
// as PNG (read by Windows since Vista):
//   runner_make_ico OUTPUT.ico
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QtEndian>
#include <cstdio>
#include <vector>

#include "gui/app_icon.h"

namespace {

void Append16(QByteArray& out, quint16 value) {
  const quint16 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void Append32(QByteArray& out, quint32 value) {
  const quint32 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: runner_make_ico OUTPUT.ico\n");
    return 2;
  }
  std::vector<QByteArray> images;
  for (int size : runner::kAppIconSizes) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!runner::DrawAppIcon(size).save(&buffer, "PNG")) {
      std::fprintf(stderr, "runner_make_ico: the %dx%d image could not be encoded as PNG\n", size, size);
      return 1;
    }
    images.push_back(png);
  }

  // ICONDIR, one ICONDIRENTRY per image, then the images.
  QByteArray ico;
  Append16(ico, 0);  // reserved
  Append16(ico, 1);  // an icon (2 would be a cursor)
  Append16(ico, static_cast<quint16>(images.size()));
  quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = runner::kAppIconSizes[i];
    ico.append(static_cast<char>(size >= 256 ? 0 : size));  // width; 0 means 256
    ico.append(static_cast<char>(size >= 256 ? 0 : size));  // height
    ico.append('\0');                                       // no palette
    ico.append('\0');                                       // reserved
    Append16(ico, 1);                                       // colour planes
    Append16(ico, 32);                                      // bits per pixel
    Append32(ico, static_cast<quint32>(images[i].size()));
    Append32(ico, offset);
    offset += static_cast<quint32>(images[i].size());
  }
  for (const QByteArray& png : images) ico.append(png);

  // Replaced only once the new file is complete.
  QSaveFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size() || !file.commit()) {
    std::fprintf(stderr, "runner_make_ico: cannot write %s: %s\n", argv[1], qPrintable(file.errorString()));
    return 1;
  }
  return 0;
}
