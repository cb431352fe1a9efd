#include "raster/bitmap_decode.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <cstring>
#include <string_view>

#include "raster/bmp_decode.h"
#include "raster/orientation.h"

namespace qp::raster {

namespace {

// A picture as its decoder hands it over, before it is turned upright.
struct Decoded {
  DecodedPicture picture;
  uint16_t orientation = 1;
};

using Admit = PictureAdmission;

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// The orientation in a PNG's eXIf chunk, wherever it lies among the chunks.
uint16_t png_orientation(std::span<const uint8_t> bytes) {
  uint64_t at = 8;
  while (at + 12 <= bytes.size()) {
    const uint64_t length = be32(bytes.data() + at);
    const uint8_t* type = bytes.data() + at + 4;
    if (length > bytes.size() - at - 12) return 1;
    if (std::memcmp(type, "eXIf", 4) == 0) return exif_block_orientation(bytes.subspan(at + 8, length));
    if (std::memcmp(type, "IEND", 4) == 0) return 1;
    at += 12 + length;
  }
  return 1;
}

// The orientation in a WebP's EXIF chunk.
uint16_t webp_orientation(std::span<const uint8_t> bytes) {
  uint64_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint64_t length = le32(bytes.data() + at + 4);
    if (length > bytes.size() - at - 8) return 1;
    if (std::memcmp(bytes.data() + at, "EXIF", 4) == 0) return exif_block_orientation(bytes.subspan(at + 8, length));
    at += 8 + length + (length & 1);
  }
  return 1;
}

// What libpng may still read once every row is decoded: the rest of the compressed stream up to
// its end and the last chunk's checksum. A stream that goes on past its pixels is inflated no
// further than this (each read of up to 8 KiB can inflate to megabytes that libpng discards),
// and the picture, which is complete, is kept.
constexpr uint64_t kPngBytesAfterImage = 16384;

struct PngInput {
  std::span<const uint8_t> bytes;
  uint64_t at = 0;
  uint32_t height = 0;  // set when the rows are about to be read
  bool interlaced = false;
  uint64_t after_image = 0;  // bytes handed over once every row was decoded
  bool stopped_complete = false;
};

void png_read_memory(png_structp png, png_bytep into, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  // libpng moves past the last row (and, interlaced, past the seventh pass) before it reads on to
  // the end of the compressed stream.
  const bool complete = in->height != 0 && (png_get_current_pass_number(png) >= 7 ||
                                            (!in->interlaced && png_get_current_row_number(png) >= in->height));
  if (complete) {
    in->after_image += n;
    if (in->after_image > kPngBytesAfterImage || n > in->bytes.size() - in->at) {
      in->stopped_complete = true;
      png_error(png, "image complete");
    }
  }
  if (n > in->bytes.size() - in->at) png_error(png, "truncated");
  std::memcpy(into, in->bytes.data() + in->at, n);
  in->at += n;
}

void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// Everything that lives across libpng's long jump, kept off the stack frame that jumps.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngInput input;
  Decoded out;
  std::vector<png_bytep> rows;
  bool done = false;
};

bool run_png(PngState& s, const Admit& admit) {
  png_set_read_fn(s.png, &s.input, png_read_memory);
  png_set_user_limits(s.png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_chunk_malloc_max(s.png, kDecoderAllocationLimit);
  png_read_info(s.png, s.info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
  if (!admit(w, h, png_get_rowbytes(s.png, s.info) * uint64_t{h})) return false;
  // Straight 8-bit RGBA as stored: palettes and low depths expanded, transparency chunks as
  // alpha, 16-bit samples keeping their high byte, no gamma conversion.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
  if (png_get_valid(s.png, s.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s.png);
  if (depth == 16) png_set_strip_16(s.png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s.png);
  png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  if (png_get_rowbytes(s.png, s.info) != uint64_t{w} * 4) return false;
  DecodedPicture& pic = s.out.picture;
  pic.width = w;
  pic.height = h;
  pic.rgba.resize(uint64_t{w} * h * 4);
  s.rows.resize(h);
  for (uint32_t y = 0; y < h; ++y) s.rows[y] = pic.rgba.data() + uint64_t{y} * w * 4;
  s.input.interlaced = interlace != PNG_INTERLACE_NONE;
  s.input.height = h;
  png_read_image(s.png, s.rows.data());
  return true;
}

std::optional<Decoded> decode_png(std::span<const uint8_t> bytes, const Admit& admit) {
  auto s = std::make_unique<PngState>();
  s->input.bytes = bytes;
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!s->png) return std::nullopt;
  s->info = png_create_info_struct(s->png);
  if (!s->info) {
    png_destroy_read_struct(&s->png, &s->info, nullptr);
    return std::nullopt;
  }
  if (setjmp(png_jmpbuf(s->png)) == 0) {
    s->done = run_png(*s, admit);
  } else {
    // A failure, or reading stopped after every row was decoded, with the picture whole.
    s->done = s->input.stopped_complete;
  }
  png_destroy_read_struct(&s->png, &s->info, nullptr);
  if (!s->done) return std::nullopt;
  s->out.orientation = png_orientation(bytes);
  return std::move(s->out);
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void jpeg_quiet(j_common_ptr, int) {}

// The scans a multi-scan JPEG may bring. Each scan walks every block of its components, and a
// scan of empty bands takes a few bytes, so a short file of repeated scans could otherwise cost
// far more work than its picture needs. Encoders write about ten (a full progression of every
// band and bit of three components stays well within this).
constexpr int kMaxJpegScans = 128;

void jpeg_count_scans(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (cinfo->input_scan_number > kMaxJpegScans) std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Everything that lives across the decoder's long jump is declared before setjmp, in the caller.
struct JpegState {
  jpeg_decompress_struct cinfo;
  JpegError error;
  jpeg_progress_mgr progress;
  Decoded out;
  std::vector<uint8_t> row;
};

bool run_jpeg(JpegState& s, std::span<const uint8_t> bytes, const Admit& admit) {
  jpeg_decompress_struct& cinfo = s.cinfo;
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(kDecoderAllocationLimit);
  s.progress.progress_monitor = jpeg_count_scans;
  cinfo.progress = &s.progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, kExif, 6) == 0) {
      s.out.orientation = exif_block_orientation(std::span<const uint8_t>(m->data, m->data_length));
      break;
    }
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  const uint64_t decoded = uint64_t{cinfo.image_width} * cinfo.image_height * (cmyk ? 4 : 3);
  if (!admit(cinfo.image_width, cinfo.image_height, decoded)) return false;
  jpeg_start_decompress(&cinfo);
  DecodedPicture& pic = s.out.picture;
  pic.width = cinfo.output_width;
  pic.height = cinfo.output_height;
  pic.rgba.resize(static_cast<size_t>(pic.width) * pic.height * 4);
  s.row.resize(static_cast<size_t>(pic.width) * cinfo.output_components);
  // Adobe's CMYK JPEGs store inverted inks.
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {s.row.data()};
    const uint32_t y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) return false;
    uint8_t* dst = pic.rgba.data() + static_cast<size_t>(y) * pic.width * 4;
    const int comps = cinfo.output_components;
    for (uint32_t x = 0; x < pic.width; ++x, dst += 4) {
      const uint8_t* src = s.row.data() + static_cast<size_t>(x) * comps;
      if (cmyk) {
        const uint32_t k = inverted ? src[3] : 255u - src[3];
        for (int c = 0; c < 3; ++c) {
          const uint32_t ink = inverted ? src[c] : 255u - src[c];
          dst[c] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
      } else if (comps == 1) {
        dst[0] = dst[1] = dst[2] = src[0];
      } else {
        dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
      }
      dst[3] = 255;
    }
  }
  // Every row is read: what follows the last scan (up to the end marker, or whatever a file
  // carries after it) is not read.
  return true;
}

std::optional<Decoded> decode_jpeg(std::span<const uint8_t> bytes, const Admit& admit) {
  auto s = std::make_unique<JpegState>();
  s->cinfo.err = jpeg_std_error(&s->error.mgr);
  s->error.mgr.error_exit = jpeg_fail;
  s->error.mgr.emit_message = jpeg_quiet;
  if (setjmp(s->error.jump) != 0) {
    jpeg_destroy_decompress(&s->cinfo);
    return std::nullopt;
  }
  const bool done = run_jpeg(*s, bytes, admit);
  jpeg_destroy_decompress(&s->cinfo);
  if (!done) return std::nullopt;
  return std::move(s->out);
}

struct MemoryInput {
  std::span<const uint8_t> bytes;
  uint64_t at = 0;
  // Past this offset a GIF's reader is handed zero bytes: the end of the frame's data.
  uint64_t end_of_frame = UINT64_MAX;
};

int gif_read(GifFileType* gif, GifByteType* into, int n) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  const uint64_t want = static_cast<uint64_t>(std::max(n, 0));
  if (in->at >= in->end_of_frame) {
    // A zero block length ends the frame's data; a zero data byte is followed by one.
    std::memset(into, 0, want);
    return static_cast<int>(want);
  }
  const uint64_t take = std::min<uint64_t>(want, in->bytes.size() - in->at);
  std::memcpy(into, in->bytes.data() + in->at, take);
  in->at += take;
  return static_cast<int>(take);
}

// Once the last row of the first frame is asked for, giflib decodes it and then reads the rest of
// the frame's data blocks to their end. The row needs at most a 12-bit code per pixel (with the
// block lengths among them); what goes on past that is not read: the reader is handed the end of
// the data instead, so a frame whose data runs on for megabytes past its pixels, or is cut there,
// still gives its picture.
uint64_t gif_last_row_bytes(int width) { return 2 * static_cast<uint64_t>(width) + 1024; }

// The first frame of a GIF on its logical screen; what the frame does not cover is transparent.
std::optional<Decoded> decode_gif(std::span<const uint8_t> bytes, const Admit& admit) {
  MemoryInput input{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, gif_read, &error);
  if (!gif) return std::nullopt;
  struct Closer {
    GifFileType* g;
    ~Closer() { DGifCloseFile(g, nullptr); }
  } closer{gif};
  int transparent = -1;
  GifRecordType record;
  do {
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return std::nullopt;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return std::nullopt;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return std::nullopt;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::nullopt;
    const GifImageDesc& desc = gif->Image;
    const uint64_t sw = static_cast<uint64_t>(std::max(gif->SWidth, 0));
    const uint64_t sh = static_cast<uint64_t>(std::max(gif->SHeight, 0));
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return std::nullopt;
    if (!admit(sw, sh, uint64_t{static_cast<uint32_t>(desc.Width)} + 4 * sw * sh)) return std::nullopt;
    Decoded out;
    out.picture.width = static_cast<uint32_t>(sw);
    out.picture.height = static_cast<uint32_t>(sh);
    out.picture.rgba.assign(4 * sw * sh, 0);
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    // Interlaced frames arrive in four passes: every 8th row from 0, every 8th from 4, every
    // 4th from 2, every 2nd from 1.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    int rows_left = desc.Height;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
      for (int row = start; row < desc.Height; row += step) {
        if (--rows_left == 0) input.end_of_frame = input.at + gif_last_row_bytes(desc.Width);
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return std::nullopt;
        const uint64_t y = static_cast<uint64_t>(desc.Top) + static_cast<uint64_t>(row);
        if (y >= sh) continue;
        for (int col = 0; col < desc.Width; ++col) {
          const uint64_t x = static_cast<uint64_t>(desc.Left) + static_cast<uint64_t>(col);
          if (x >= sw) break;
          const int index = line[static_cast<size_t>(col)];
          uint8_t* px = out.picture.rgba.data() + (y * sw + x) * 4;
          if (index == transparent) continue;
          if (index < map->ColorCount) {
            const GifColorType& c = map->Colors[index];
            px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue;
          }
          px[3] = 255;
        }
      }
    }
    return out;
  } while (record != TERMINATE_RECORD_TYPE);
  return std::nullopt;
}

tmsize_t tiff_read(thandle_t h, void* into, tmsize_t n) {
  auto* in = static_cast<MemoryInput*>(h);
  if (n < 0 || in->at > in->bytes.size()) return 0;
  const uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(n), in->bytes.size() - in->at);
  std::memcpy(into, in->bytes.data() + in->at, take);
  in->at += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* in = static_cast<MemoryInput*>(h);
  uint64_t base = whence == SEEK_CUR ? in->at : whence == SEEK_END ? in->bytes.size() : 0;
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  in->at = base + off;
  return in->at;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<MemoryInput*>(h)->bytes.size(); }
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}
int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Reads 8- or 16-bit contiguous strips of grey, palette and RGB pictures sample by sample, so
// straight alpha stays exact; anything else goes through libtiff's RGBA reader.
bool tiff_scanlines(TIFF* tif, uint32_t w, uint32_t h, DecodedPicture& pic) {
  uint16_t bits = 0, spp = 0, photometric = 0, planar = 0;
  if (!TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp) ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    return false;
  }
  if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG || (bits != 8 && bits != 16)) return false;
  uint16_t* red = nullptr, *green = nullptr, *blue = nullptr;
  bool associated = false;
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0) {
    associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      if (spp != 1 && spp != 2) return false;
      break;
    case PHOTOMETRIC_RGB:
      if (spp != 3 && spp != 4) return false;
      break;
    case PHOTOMETRIC_PALETTE:
      if (spp != 1 || bits != 8 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
      break;
    default: return false;
  }
  const tmsize_t line_size = TIFFScanlineSize(tif);
  const uint64_t need = uint64_t{w} * spp * (bits / 8);
  if (line_size <= 0 || static_cast<uint64_t>(line_size) < need) return false;
  std::vector<uint8_t> line(static_cast<size_t>(line_size));
  const uint32_t step = bits / 8;
  const auto sample = [&](const uint8_t* p) -> uint8_t {
    if (step == 1) return p[0];
    uint16_t v = 0;
    std::memcpy(&v, p, 2);  // libtiff hands over samples in host order
    return static_cast<uint8_t>(v >> 8);
  };
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return false;
    uint8_t* dst = pic.rgba.data() + static_cast<size_t>(y) * w * 4;
    for (uint32_t x = 0; x < w; ++x, dst += 4) {
      const uint8_t* src = line.data() + static_cast<size_t>(x) * spp * step;
      if (photometric == PHOTOMETRIC_PALETTE) {
        const uint8_t i = src[0];
        dst[0] = static_cast<uint8_t>(red[i] >> 8), dst[1] = static_cast<uint8_t>(green[i] >> 8);
        dst[2] = static_cast<uint8_t>(blue[i] >> 8), dst[3] = 255;
        continue;
      }
      if (photometric == PHOTOMETRIC_RGB) {
        dst[0] = sample(src), dst[1] = sample(src + step), dst[2] = sample(src + 2 * step);
        dst[3] = spp == 4 ? sample(src + 3 * step) : 255;
      } else {
        uint8_t v = sample(src);
        if (photometric == PHOTOMETRIC_MINISWHITE) v = static_cast<uint8_t>(255 - v);
        dst[0] = dst[1] = dst[2] = v;
        dst[3] = spp == 2 ? sample(src + step) : 255;
      }
      if (associated && dst[3] != 255) {
        const uint32_t a = dst[3];
        for (int c = 0; c < 3; ++c) dst[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (dst[c] * 255u + a / 2) / a));
      }
    }
  }
  return true;
}

// libtiff's RGBA reader with its rows left in stored order; its colours come premultiplied.
bool tiff_rgba(TIFF* tif, uint32_t w, uint32_t h, DecodedPicture& pic) {
  char message[1024] = {0};
  TIFFRGBAImage img;
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&img, tif, 0, message)) return false;
  img.req_orientation = img.orientation;
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  const int ok = TIFFRGBAImageGet(&img, raster.data(), w, h);
  TIFFRGBAImageEnd(&img);
  if (!ok) return false;
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t v = raster[i];
    uint8_t* dst = pic.rgba.data() + i * 4;
    const uint32_t a = TIFFGetA(v);
    const uint32_t rgb[3] = {TIFFGetR(v), TIFFGetG(v), TIFFGetB(v)};
    for (int c = 0; c < 3; ++c) {
      dst[c] = a == 255 ? static_cast<uint8_t>(rgb[c])
               : a == 0 ? 0
                        : static_cast<uint8_t>(std::min<uint32_t>(255, (rgb[c] * 255 + a / 2) / a));
    }
    dst[3] = static_cast<uint8_t>(a);
  }
  return true;
}

std::optional<Decoded> decode_tiff(std::span<const uint8_t> bytes, const Admit& admit) {
  MemoryInput input{bytes};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return std::nullopt;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kDecoderAllocationLimit));
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_quiet, nullptr);
  TIFF* tif = TIFFClientOpenExt("picture", "rm", &input, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                tiff_map, tiff_unmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) return std::nullopt;
  struct Closer {
    TIFF* t;
    ~Closer() { TIFFClose(t); }
  } closer{tif};
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return std::nullopt;
  const tmsize_t line = TIFFScanlineSize(tif);
  if (!admit(w, h, static_cast<uint64_t>(std::max<tmsize_t>(line, 0)) * h + 4 * uint64_t{w} * h)) return std::nullopt;
  Decoded out;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  out.orientation = orientation;
  out.picture.width = w;
  out.picture.height = h;
  out.picture.rgba.assign(4 * uint64_t{w} * h, 0);
  if (!tiff_scanlines(tif, w, h, out.picture) && !tiff_rgba(tif, w, h, out.picture)) return std::nullopt;
  return out;
}

// The first frame of an animated WebP, composed on its canvas.
std::optional<Decoded> decode_animated_webp(std::span<const uint8_t> bytes, const Admit& admit) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return std::nullopt;
  struct Closer {
    WebPAnimDecoder* d;
    ~Closer() { WebPAnimDecoderDelete(d); }
  } closer{decoder};
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder, &info) || info.canvas_width == 0 || info.canvas_height == 0) return std::nullopt;
  const uint64_t w = info.canvas_width, h = info.canvas_height;
  // The decoder keeps the canvas and the previous one.
  if (!admit(w, h, 8 * w * h)) return std::nullopt;
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder, &frame, &timestamp) || !frame) return std::nullopt;
  Decoded out;
  out.picture.width = static_cast<uint32_t>(w);
  out.picture.height = static_cast<uint32_t>(h);
  out.picture.rgba.assign(frame, frame + 4 * w * h);
  out.orientation = webp_orientation(bytes);
  return out;
}

std::optional<Decoded> decode_webp(std::span<const uint8_t> bytes, const Admit& admit) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (features.has_animation) return decode_animated_webp(bytes, admit);
  if (features.width <= 0 || features.height <= 0) return std::nullopt;
  const uint64_t w = static_cast<uint64_t>(features.width), h = static_cast<uint64_t>(features.height);
  if (!admit(w, h, 4 * w * h)) return std::nullopt;
  Decoded out;
  out.picture.width = static_cast<uint32_t>(w);
  out.picture.height = static_cast<uint32_t>(h);
  out.picture.rgba.resize(4 * w * h);
  if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.picture.rgba.data(), out.picture.rgba.size(),
                          static_cast<int>(4 * w))) {
    return std::nullopt;
  }
  out.orientation = webp_orientation(bytes);
  return out;
}

}  // namespace

std::optional<BitmapFormat> sniff_bitmap(std::span<const uint8_t> bytes) {
  const auto starts = [&](std::string_view sig, size_t at = 0) {
    return bytes.size() >= at + sig.size() && std::memcmp(bytes.data() + at, sig.data(), sig.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return BitmapFormat::Png;
  if (starts("\xFF\xD8\xFF")) return BitmapFormat::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return BitmapFormat::Gif;
  if (looks_like_bmp(bytes)) return BitmapFormat::Bmp;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return BitmapFormat::Tiff;
  if (starts("RIFF") && starts("WEBP", 8)) return BitmapFormat::Webp;
  return std::nullopt;
}

bool charge_picture(ImageBudget& budget, uint64_t w, uint64_t h, uint64_t decoded) {
  if (w == 0 || h == 0) return false;
  if (w > (uint64_t{1} << 31) || h > (uint64_t{1} << 31)) return false;  // n would pass 62 bits
  const uint64_t n = w * h;
  const uint64_t c = decoded > UINT64_MAX - 4 * n ? UINT64_MAX : decoded + 4 * n;
  if (n > kMaxPicturePixels || c > kMaxPictureBytes) return false;
  if (budget.pixels + n > kRenderPicturePixels || budget.bytes + c > kRenderPictureBytes) return false;
  budget.pixels += n;
  budget.bytes += c;
  return true;
}

std::optional<DecodedPicture> decode_bitmap(std::span<const uint8_t> bytes, ImageBudget& budget) {
  const auto format = sniff_bitmap(bytes);
  if (!format) return std::nullopt;
  const PictureAdmission admit = [&](uint64_t w, uint64_t h, uint64_t decoded) {
    return charge_picture(budget, w, h, decoded);
  };
  std::optional<Decoded> got;
  switch (*format) {
    case BitmapFormat::Png: got = decode_png(bytes, admit); break;
    case BitmapFormat::Jpeg: got = decode_jpeg(bytes, admit); break;
    case BitmapFormat::Gif: got = decode_gif(bytes, admit); break;
    case BitmapFormat::Bmp:
      if (auto pic = decode_bmp(bytes, admit)) got = Decoded{std::move(*pic), 1};
      break;
    case BitmapFormat::Tiff: got = decode_tiff(bytes, admit); break;
    case BitmapFormat::Webp: got = decode_webp(bytes, admit); break;
  }
  if (!got || got->picture.width == 0 || got->picture.height == 0) return std::nullopt;
  apply_orientation(got->picture, got->orientation);
  return std::move(got->picture);
}

}  // namespace qp::raster
