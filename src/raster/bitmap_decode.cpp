#include "raster/bitmap_decode.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

namespace qp::raster {

namespace {

// Charges a picture of w x h pixels whose decoder holds `decoded` bytes; false when refused.
bool charge(ImageBudget& budget, uint64_t w, uint64_t h, uint64_t decoded) {
  if (w == 0 || h == 0) return false;
  if (w > (uint64_t{1} << 31) || h > (uint64_t{1} << 31)) return false;
  const uint64_t n = w * h;
  const uint64_t c = decoded + 4 * n;
  if (n > kMaxPicturePixels || c > kMaxPictureBytes) return false;
  if (budget.pixels + n > kRenderPicturePixels || budget.bytes + c > kRenderPictureBytes) return false;
  budget.pixels += n;
  budget.bytes += c;
  return true;
}

std::optional<DecodedPicture> decode_png(std::span<const uint8_t> bytes, ImageBudget& budget) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  const uint64_t decoded = PNG_IMAGE_SIZE(image);
  if (!charge(budget, image.width, image.height, decoded)) {
    png_image_free(&image);
    return std::nullopt;
  }
  DecodedPicture out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(decoded);
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void jpeg_quiet(j_common_ptr, int) {}

std::optional<DecodedPicture> decode_jpeg(std::span<const uint8_t> bytes, ImageBudget& budget) {
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  error.mgr.emit_message = jpeg_quiet;
  DecodedPicture out;
  std::vector<uint8_t> row;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  const uint64_t decoded = uint64_t{cinfo.image_width} * cinfo.image_height * 3;
  if (!charge(budget, cinfo.image_width, cinfo.image_height, decoded)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  row.resize(static_cast<size_t>(out.width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    const uint32_t y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * out.width * 4;
    for (uint32_t x = 0; x < out.width; ++x) {
      const uint8_t* src = row.data() + static_cast<size_t>(x) * cinfo.output_components;
      const bool grey = cinfo.output_components == 1;
      dst[x * 4] = src[0];
      dst[x * 4 + 1] = grey ? src[0] : src[1];
      dst[x * 4 + 2] = grey ? src[0] : src[2];
      dst[x * 4 + 3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

}  // namespace

std::optional<DecodedPicture> decode_bitmap(std::span<const uint8_t> bytes, ImageBudget& budget) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPng, 4) == 0) return decode_png(bytes, budget);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decode_jpeg(bytes, budget);
  return std::nullopt;
}

}  // namespace qp::raster
