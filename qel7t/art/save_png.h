#pragma once
// Writing the preview tools' pictures.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "quillframe-core/draw.h"

namespace qel7t::art {

// A preview that cannot be written is a broken tool run: say why and stop.
inline void save_png(quillframe_core::draw::ConstPixmapView p, const std::filesystem::path& file) {
  const auto png = quillframe_core::draw::encode_png(p);
  if (!png) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), png.error().c_str());
    std::exit(1);
  }
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

inline void save_png(const quillframe_core::draw::Pixmap& p, const std::filesystem::path& file) {
  save_png(p.view(), file);
}

}  // namespace qel7t::art
