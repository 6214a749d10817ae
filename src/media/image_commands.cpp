/*
 * Answers the two picture commands over an imaging factory. image_info opens the decoder and
 * prints the frame count and the first frame's size. image_to_png opens the same way, then builds
 * a chain of sources, each reading from the one before: 24-bit conversion, turning stages, then
 * the scaler when the size changes. The chain's size passes the memory check before a temporary
 * file is claimed, and write_png_and_commit then pulls the pixels through into that file and
 * commits it as the output. Failures go through record_error, and its code is what the caller gets
 * back.
 */
#include "media/image_commands.h"

#include <cstdio>

#include "media/errors.h"
#include "media/job.h"
#include "media/output_file.h"
#include "media/platform/bgr_operations.h"
#include "media/protocol.h"
#include "media/system.h"
#include "media/system_texts.h"

namespace vortaline::media {
namespace {

// ftyp_major_brand needs 12 of these bytes; a shorter file gives a shorter span, which it answers
// with 0.
constexpr std::size_t head_bytes = 32;

// Packs the four characters with the first in the highest byte, the order ftyp_major_brand uses,
// so the two values compare directly: "heic" gives 0x68656963. The cast to unsigned char keeps a
// character above 0x7F from spreading its sign into the other bytes.
constexpr std::uint32_t brand(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// Only the major brand is held against this list, so a file that opens with "mif1" counts as HEIF
// whatever compatible brands follow it.
constexpr std::uint32_t heif_brands[] = {brand("heic"), brand("heix"), brand("heim"), brand("heis"),
                                         brand("hevc"), brand("hevx"), brand("mif1"), brand("msf1")};
constexpr std::uint32_t avif_brands[] = {brand("avif"), brand("avis")};

// Decoding errors of the imaging component, besides the whole Media Foundation range.
constexpr hresult decode_errors[] = {
    wincodec_err_unknownimageformat, wincodec_err_paletteunavailable, wincodec_err_componentnotfound,
    wincodec_err_badimage,           wincodec_err_badheader,          wincodec_err_badstreamdata,
    wincodec_err_streamread,         wincodec_err_unsupportedpixelformat};

// Separates a codec that is not installed from data that is damaged. Both codes are in
// decode_errors too, so write_png_and_commit asks is_decode_error first and this only to choose
// the error code.
bool no_decoder(hresult hr) {
  return hr == wincodec_err_unknownimageformat || hr == wincodec_err_componentnotfound;
}

// 0 stands both for a file that cannot be read and for one without an "ftyp" box; neither brand
// list contains 0. The negative count has to be caught before the cast, which would turn it into a
// huge span length.
std::uint32_t file_brand(const os_string& path) {
  unsigned char head[head_bytes];
  long n = read_file_head(path.c_str(), head, sizeof head);
  if (n < 0) return 0;
  return ftyp_major_brand(std::span<const unsigned char>(head, static_cast<std::size_t>(n)));
}

const char write_failed_message[] = "falha ao gravar o PNG";

// Where a container keeps its orientation, and whether the turning is done here. A container
// without a row is treated as orientation 1, so supporting another one means adding its row.
struct orientation_query {
  guid container;
  const char* query;
  bool program_applies;
};
const orientation_query orientation_queries[] = {
    {image_guids::container_tiff, "/ifd/{ushort=274}", true},
    {image_guids::container_jpeg, "/app1/ifd/{ushort=274}", true},
    {image_guids::container_heif, "/ifd/{ushort=274}", false},
};

// Indexed by orientation - 1: orientation 6 takes row 5, a single rotate90. In the two-stage rows
// the flip comes first and the order matters: rotating by 270 before flipping would give the
// result of orientation 7 instead of 5. Slots beyond the count are padding and are not applied.
const orientation_stages orientation_table[8] = {
    {0, {image_transform::rotate0, image_transform::rotate0}},
    {1, {image_transform::flip_horizontal, image_transform::rotate0}},
    {1, {image_transform::rotate180, image_transform::rotate0}},
    {1, {image_transform::flip_vertical, image_transform::rotate0}},
    {2, {image_transform::flip_horizontal, image_transform::rotate270}},
    {1, {image_transform::rotate90, image_transform::rotate0}},
    {2, {image_transform::flip_horizontal, image_transform::rotate90}},
    {1, {image_transform::rotate270, image_transform::rotate0}},
};

// The steps of "--imagem" from the creation of the temporary file on; the caller removes the
// file again when this fails.
int write_png_and_commit(job_control& job, image_factory& factory, image_source& top, std::uint32_t width, std::uint32_t height,
                         const os_string& temporary, const os_string& output) {
  // Owned locally, so an early return destroys the writer, and with it the open file, before the
  // caller deletes the temporary file.
  std::unique_ptr<png_writer> writer;
  hresult hr = factory.create_png_writer(temporary, &writer);
  if (failed(hr)) return record_error(err_saida_nao_gravou, hr, "não foi possível criar o PNG de saída");
  hr = writer->begin(width, height);
  if (failed(hr)) return record_error(err_saida_nao_gravou, hr, "%s", write_failed_message);
  hr = writer->write_source(top);
  // Pixels are read from the source and written to the PNG in the same call, so this failure can
  // belong to either side. The HRESULT decides whether the input or the output is blamed.
  if (failed(hr)) {
    if (is_decode_error(hr))
      return record_error(no_decoder(hr) ? err_sem_decodificador_imagem : err_entrada_ilegivel, hr,
                          "%s", platform_texts().image_pixels_not_decoded);
    return record_error(err_saida_nao_gravou, hr, "%s", write_failed_message);
  }
  hr = writer->commit();
  if (failed(hr)) return record_error(err_saida_nao_gravou, hr, "%s", write_failed_message);
  writer.reset();  // closes the file before it is moved
  return commit_output(job, temporary, output);
}

}  // namespace

// For example, 4000 × 3000 with one turning stage, reduced to 2000 × 1500: 48 MB decoded, 36 MB
// converted, 36 MB turned, 18 MB of scaler rows and 9 MB of result, 147 MB together.
std::uint64_t picture_memory_need(std::uint32_t width, std::uint32_t height, int turning_stages,
                                  std::uint32_t final_width, std::uint32_t final_height) {
  // Widened before multiplying; in 32 bits 65536 × 65536 would wrap to 0 and pass any budget.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  std::uint64_t need = pixels * 4 + pixels * 3 + pixels * 3 * static_cast<std::uint64_t>(turning_stages);
  if (final_width != width || final_height != height)
    need += std::uint64_t{height} * final_width * 3 + std::uint64_t{final_width} * final_height * 3;
  return need;
}

std::uint32_t ftyp_major_brand(std::span<const unsigned char> head) {
  // The length is tested first, since bytes up to index 11 are read below.
  if (head.size() < 12 || head[4] != 'f' || head[5] != 't' || head[6] != 'y' || head[7] != 'p') return 0;
  return static_cast<std::uint32_t>(head[8]) << 24 | static_cast<std::uint32_t>(head[9]) << 16 |
         static_cast<std::uint32_t>(head[10]) << 8 | static_cast<std::uint32_t>(head[11]);
}

bool is_heif_brand(std::uint32_t b) {
  for (auto h : heif_brands)
    if (b == h) return true;
  return false;
}

bool is_avif_brand(std::uint32_t b) {
  for (auto a : avif_brands)
    if (b == a) return true;
  return false;
}

bool is_heif_file(const os_string& path) { return is_heif_brand(file_brand(path)); }

// A code outside both the range and the list makes write_png_and_commit report an output failure,
// so a new decoding error must be added to the list to be reported as the input's.
bool is_decode_error(hresult hr) {
  if (hr >= 0xC00D0000 && hr <= 0xC00DFFFF) return true;
  for (auto e : decode_errors)
    if (hr == e) return true;
  return false;
}

// The brand is read only after the factory has failed, so a picture that opens costs no extra
// read. The decoder is emptied on failure, and the caller must not use it.
int open_image_decoder(image_factory& factory, const os_string& path, std::unique_ptr<image_decoder>* decoder) {
  hresult hr = factory.open_decoder(path, decoder);
  if (!failed(hr)) return 0;
  decoder->reset();
  std::uint32_t major = file_brand(path);
  // An AVIF file that fails to open is reported as lacking a decoder whatever the HRESULT; HEIF
  // and other files are split by no_decoder.
  if (is_avif_brand(major)) return record_error(err_sem_decodificador_imagem, hr, "%s", platform_texts().avif_without_decoder);
  if (is_heif_brand(major)) {
    if (no_decoder(hr)) return record_error(err_sem_decodificador_imagem, hr, "%s", platform_texts().heic_without_decoder);
    return record_error(err_entrada_ilegivel, hr, "%s", platform_texts().heic_not_opened);
  }
  if (no_decoder(hr))
    return record_error(err_sem_decodificador_imagem, hr, "%s",
                        platform_texts().image_without_decoder);
  return record_error(err_entrada_ilegivel, hr, "%s", platform_texts().image_not_opened);
}

// program_applies can be true while the result is 1, for instance for a JPEG without the tag, so
// callers test the orientation as well.
int image_orientation(image_decoder& decoder, image_frame& frame, bool* program_applies) {
  *program_applies = false;
  guid container;
  if (failed(decoder.container_format(&container))) return 1;
  for (const auto& q : orientation_queries) {
    if (!(q.container == container)) continue;
    *program_applies = q.program_applies;
    std::uint16_t value = 0;
    if (failed(frame.metadata_ushort(q.query, &value)) || value < 1 || value > 8) return 1;
    return value;
  }
  return 1;
}

orientation_stages stages_for_orientation(int orientation) {
  if (orientation < 1 || orientation > 8) return orientation_table[0];
  return orientation_table[orientation - 1];
}

int image_info(image_factory& factory, const os_string& path) {
  std::unique_ptr<image_decoder> decoder;
  if (int e = open_image_decoder(factory, path, &decoder)) return e;
  std::uint32_t count = 0;
  // A count that cannot be read becomes zero frames, which is refused below even if frame 0 opens.
  if (failed(decoder->frame_count(&count))) count = 0;
  std::shared_ptr<image_frame> frame;
  hresult hr = decoder->frame(0, &frame);
  std::uint32_t width = 0, height = 0;
  if (!failed(hr)) hr = frame->size(&width, &height);
  if (failed(hr) || count == 0) return record_error(err_entrada_ilegivel, hr, "a imagem não tem quadros legíveis");
  print_line("{\"quadros\":%u,\"largura\":%u,\"altura\":%u}", count, width, height);
  return 0;
}

int image_to_png(job_control& job, image_factory& factory, const os_string& input, const os_string& output, std::int32_t frame_index,
                 std::int32_t longer_side_limit) {
  std::unique_ptr<image_decoder> decoder;
  if (int e = open_image_decoder(factory, input, &decoder)) return e;
  std::uint32_t count = 0;
  if (failed(decoder->frame_count(&count))) count = 0;
  // With a count of 0 this refuses index 0 too.
  if (frame_index < 0 || static_cast<std::uint32_t>(frame_index) >= count)
    return record_error(err_uso, 0, "a imagem tem %u quadro(s); o quadro %d não existe", count, frame_index);
  std::shared_ptr<image_frame> frame;
  hresult hr = decoder->frame(static_cast<std::uint32_t>(frame_index), &frame);
  if (failed(hr)) return record_error(err_entrada_ilegivel, hr, "falha ao ler o quadro %d da imagem", frame_index);

  std::shared_ptr<image_converter> converter;
  hr = factory.create_converter(&converter);
  if (failed(hr)) return record_error(err_interno, hr, "falha ao criar o conversor de cores");
  hr = converter->initialize_bgr24(frame);
  if (failed(hr)) return record_error(err_entrada_ilegivel, hr, "%s", platform_texts().colours_not_converted);
  // From here on top is the end of the chain; each added stage takes the old top as its source and
  // replaces it.
  std::shared_ptr<image_source> top = converter;

  bool program_applies = false;
  int orientation = image_orientation(*decoder, *frame, &program_applies);
  int turning_stages = 0;
  // Turning here as well would rotate the picture twice, so the user gets only a notice and
  // turning_stages stays 0 for the memory estimate.
  if (orientation != 1 && !program_applies) {
    char text[protocol_line_capacity];
    std::snprintf(text, sizeof text, platform_texts().orientation_left_to_decoder, orientation);
    print_line("aviso orientacao %s", text);
  } else if (orientation != 1) {
    orientation_stages stages = stages_for_orientation(orientation);
    turning_stages = stages.count;
    for (int i = 0; i < stages.count; ++i) {
      std::shared_ptr<image_source> turned;
      hr = factory.flip_rotate(top, stages.stage[i], &turned);
      if (failed(hr))
        return record_error(err_interno, hr, platform_texts().orientation_not_applied, orientation);
      top = std::move(turned);
    }
  }

  std::uint32_t width = 0, height = 0;
  // Measured after the turning stages, so the size limit, the memory estimate and the PNG all work
  // with upright dimensions.
  hr = top->size(&width, &height);
  if (failed(hr)) width = height = 0;
  if (width == 0 || height == 0) return record_error(err_entrada_ilegivel, 0, "a imagem informa tamanho zero");
  std::uint32_t final_width, final_height;
  reduced_size(width, height, longer_side_limit, &final_width, &final_height);
  // The header's size decides before anything is decoded.
  if (picture_memory_need(width, height, turning_stages, final_width, final_height) > picture_memory_budget)
    return record_error(err_entrada_ilegivel, e_outofmemory, "a imagem de %ux%u pixels é grande demais para converter",
                        width, height);
  // The same condition as in picture_memory_need; the two must change together or the estimate no
  // longer matches the chain.
  if (final_width != width || final_height != height) {
    std::shared_ptr<image_source> scaled;
    hr = factory.scale_fant(top, final_width, final_height, &scaled);
    if (failed(hr)) return record_error(err_interno, hr, "falha ao reduzir a imagem");
    top = std::move(scaled);
  }

  os_string temporary = partial_path<os_char>(output);
  if (int e = claim_temporary_file(job, temporary, "não foi possível criar o PNG de saída")) return e;
  int e = write_png_and_commit(job, factory, *top, final_width, final_height, temporary, output);
  // The cleanup path is cleared only after the deletion, so an end of the process in between can
  // still find the name.
  if (e) {
    delete_file(temporary.c_str());
    job.clear_cleanup_path();
    return e;
  }
  print_line("ok largura=%u altura=%u quadros=%u orientacao=%d", final_width, final_height, count, orientation);
  return 0;
}

}  // namespace vortaline::media
